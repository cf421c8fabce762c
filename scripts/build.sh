#!/usr/bin/env bash
# Builds everything: the native build in build/native, the WebAssembly build in build/wasm,
# the page in app/chat/www-desktop, the desktop host in build/desktop, the fuzz targets
# in build/fuzz.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
export NODE_PATH=/usr/share/nodejs   # emcc finds acorn only there

cmake -S . -B build/native -G Ninja -DCMAKE_BUILD_TYPE=Release > build.native.log 2>&1 ||
  { cat build.native.log; exit 1; }
cmake --build build/native

bash scripts/wasm-deps.sh build/wasm-deps
cmake -S . -B build/wasm -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_TOOLCHAIN_FILE=/usr/share/emscripten/cmake/Modules/Platform/Emscripten.cmake \
  -DORVENA_WASM_STAGE="$root/build/wasm-deps" > build.wasm.log 2>&1 ||
  { cat build.wasm.log; exit 1; }
cmake --build build/wasm

# The page: the core module from the WebAssembly build, bundled with the bridge and the
# worker into app/chat/www-desktop; --prova adds the test pages in build/pagina.
node app/chat/build.mjs --prova

# The key that signs updates: ORVENA_CHIAVE_AGGIORNAMENTI names the release signer's
# public-key file. Without it the build gets a pair of its own in build/chiavi, so that
# the update flow can be tried against a local server; that secret never leaves the folder.
chiave=${ORVENA_CHIAVE_AGGIORNAMENTI:-build/chiavi/aggiornamenti.pub}
if [ -z "${ORVENA_CHIAVE_AGGIORNAMENTI:-}" ] && [ ! -f "$chiave" ]; then
  mkdir -p build/chiavi
  minisign -G -W -p "$chiave" -s build/chiavi/aggiornamenti.key > /dev/null
fi

# The desktop host, with the page compiled in.
cmake -S desktop -B build/desktop -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DORVENA_CHIAVE_AGGIORNAMENTI="$(base64 -w0 "$chiave")" > build.desktop.log 2>&1 ||
  { cat build.desktop.log; exit 1; }
cmake --build build/desktop

# Fuzz targets: clang with libFuzzer, AddressSanitizer and UndefinedBehaviorSanitizer.
CC=clang-14 CXX=clang++-14 cmake -S . -B build/fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DORVENA_FUZZ=ON > build.fuzz.log 2>&1 || { cat build.fuzz.log; exit 1; }
cmake --build build/fuzz
rm -f build.native.log build.wasm.log build.desktop.log build.fuzz.log
