#!/usr/bin/env bash
# Usage: wasm-deps.sh STAGE_DIR
# Builds the WebAssembly libraries the core links against, with Debian's Emscripten,
# from Debian's source packages: OpenSSL's libcrypto (trimmed to what we use), the
# Argon2 reference library, and Google Benchmark for the WebAssembly benchmarks.
# Each library is cached outside the checkout, keyed by its package version and build
# options; a present cache is reused, an absent one rebuilt. STAGE_DIR then gets
# include/ and lib/ linking to the caches, plus the host headers the core needs
# (never all of /usr/include: that would pull glibc's headers into the wasm build).
set -euo pipefail

stage=${1:?usage: wasm-deps.sh STAGE_DIR}
log() { echo "wasm-deps: $*" >&2; }

cache_root=${ORVENA_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/orvena-chat}/wasm-deps
mkdir -p "$cache_root"
export NODE_PATH=/usr/share/nodejs
cflags="-O3 -fwasm-exceptions"
emcc_version=$(tr -d '"' < /usr/share/emscripten/emscripten-version.txt)

# Algorithms and features we never use, left out of libcrypto.
openssl_options=(linux-generic32 no-asm no-threads no-shared no-pic no-dso no-engine
  no-afalgeng no-ui-console no-tests no-sock --with-rand-seed=os
  no-aria no-bf no-blake2 no-camellia no-cast no-chacha no-poly1305 no-cmac no-cms
  no-comp no-ct no-des no-dh no-dsa no-ec2m no-gost no-idea no-md4 no-mdc2 no-ocb
  no-ocsp no-rc2 no-rc4 no-rc5 no-rmd160 no-scrypt no-seed no-siphash no-siv no-sm2
  no-sm3 no-sm4 no-srp no-srtp no-ts no-whirlpool no-legacy)
argon2_files=(argon2.c core.c blake2/blake2b.c thread.c encoding.c ref.c)

# The release suite's sources: the security archive's source pool is not always reachable.
release_version() {
  apt-cache madison "$1" | awk -F' [|] ' '$3 ~ / bookworm\/main / {gsub(/ /, "", $2); print $2; exit}'
}

cache_dir() { # name version options... -> cache folder for that build
  local name=$1; shift
  echo "$cache_root/$name-$(printf '%s ' "$@" "$cflags" "$emcc_version" | sha256sum | cut -c1-16)"
}

srclist=/etc/apt/sources.list.d/orvena-wasm-deps-src.sources
work=""
cleanup() { rm -f "$srclist"; [ -z "$work" ] || rm -rf "$work"; }
trap cleanup EXIT

fetch_sources() { # apt-get source arguments..., run inside the current folder
  # Temporary source entry: the same archive and keyring as the binary one.
  cat > "$srclist" <<SRC
Types: deb-src
URIs: http://deb.debian.org/debian
Suites: bookworm trixie
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
SRC
  apt-get update -qq >&2
  local status=0
  "$@" >&2 || status=$?
  rm -f "$srclist"
  apt-get update -qq >&2 || true
  return $status
}

new_work() {
  work=$(mktemp -d "$cache_root/build.XXXXXX")
  trap cleanup EXIT    # a subshell does not inherit the outer trap
  chmod 755 "$work"   # apt's download user must be able to write there
  cd "$work"
}

finish() { # built prefix, cache folder, description
  printf '%s\n' "$3" > "$1/.complete"
  rm -rf "$2"
  mv "$1" "$2"
  cd /
  rm -rf "$work"
  work=""
}

build_openssl() {
  local version dir
  version=$(release_version libssl-dev)
  dir=$(cache_dir openssl "$version" "${openssl_options[@]}")
  [ -f "$dir/.complete" ] || {
    log "OpenSSL $version (about 7 minutes on 2 cores)"
    new_work
    fetch_sources apt-get source --download-only "openssl=$version"
    dpkg-source --no-check -x openssl_*.dsc src >&2
    ( cd src
      ./Configure "${openssl_options[@]}" CC=emcc CXX=em++ AR=emar RANLIB=emranlib \
        CFLAGS="$cflags" CXXFLAGS="$cflags" >&2
      make -s -j"$(nproc)" build_generated >&2
      make -s -j"$(nproc)" libcrypto.a >&2 )
    mkdir -p out/lib out/include/openssl
    cp src/libcrypto.a out/lib/
    cp src/include/openssl/*.h out/include/openssl/
    finish out "$dir" "openssl $version ${openssl_options[*]}"
  }
  echo "$dir"
}

build_argon2() {
  local version dir used
  version=$(release_version libargon2-dev)
  dir=$(cache_dir argon2 "$version" "${argon2_files[@]}")
  [ -f "$dir/.complete" ] || {
    log "Argon2 $version"
    new_work
    # Only the upstream tarball is needed. The bookworm one has gone missing from the
    # mirror; trixie's (same API) is then taken. apt checks it against the index.
    fetch_sources bash -c "apt-get source --download-only --tar-only 'argon2=$version' ||
      apt-get source --download-only --tar-only argon2/trixie"
    used=$(ls argon2_*.orig.tar.* | sed 's/^argon2_//; s/\.orig\.tar.*//')
    mkdir src out out/lib out/include
    tar -xf argon2_*.orig.tar.* --strip-components=1 -C src
    local objs=() f o
    for f in "${argon2_files[@]}"; do
      o="out/$(basename "$f" .c).o"
      emcc $cflags -DARGON2_NO_THREADS -Isrc/include -Isrc/src -c "src/src/$f" -o "$o"
      objs+=("$o")
    done
    emar rcs out/lib/libargon2.a "${objs[@]}"
    rm -f "${objs[@]}"
    cp src/include/argon2.h out/include/
    finish out "$dir" "argon2 $used"
  }
  echo "$dir"
}

build_benchmark() {
  local version dir
  version=$(release_version libbenchmark-dev)
  dir=$(cache_dir benchmark "$version")
  [ -f "$dir/.complete" ] || {
    log "Google Benchmark $version"
    new_work
    fetch_sources apt-get source --download-only "benchmark=$version"
    dpkg-source --no-check -x benchmark_*.dsc src >&2
    emcmake cmake -S src -B build -DCMAKE_BUILD_TYPE=Release -DBENCHMARK_ENABLE_TESTING=OFF \
      -DBENCHMARK_ENABLE_GTEST_TESTS=OFF -DBENCHMARK_ENABLE_WERROR=OFF \
      -DGIT_VERSION="${version%%-*}" -DCMAKE_CXX_FLAGS="$cflags" \
      -DCMAKE_INSTALL_PREFIX="$work/out" >&2
    cmake --build build -j"$(nproc)" >&2
    cmake --install build >&2
    finish out "$dir" "benchmark $version"
  }
  echo "$dir"
}

[ -n "$(release_version libssl-dev)" ] || apt-get update -qq >&2

openssl_dir=$(build_openssl)
argon2_dir=$(build_argon2)
benchmark_dir=$(build_benchmark)

rm -rf "$stage"
mkdir -p "$stage/include" "$stage/lib"
ln -s "$openssl_dir/include/openssl" "$stage/include/openssl"
ln -s "$argon2_dir/include/argon2.h" "$stage/include/argon2.h"
ln -s "$benchmark_dir/include/benchmark" "$stage/include/benchmark"
ln -s /usr/include/boost "$stage/include/boost"
ln -s "$openssl_dir/lib/libcrypto.a" "$stage/lib/libcrypto.a"
ln -s "$argon2_dir/lib/libargon2.a" "$stage/lib/libargon2.a"
ln -s "$benchmark_dir/lib/libbenchmark.a" "$stage/lib/libbenchmark.a"
log "staged in $stage"
