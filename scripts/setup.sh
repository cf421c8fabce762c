#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need, when any is missing.
set -euo pipefail

packages=(
  g++ cmake ninja-build pkg-config dpkg-dev xz-utils  # native build, unpacking sources
  libssl-dev libargon2-dev libboost1.81-dev           # the core's libraries
  libcurl4-openssl-dev libsqlite3-dev                 # the core's HTTP client, the server's store
  libgtest-dev googletest libbenchmark-dev            # tests and benchmarks
  clang-14 libclang-rt-14-dev                         # fuzzing with sanitizers
  emscripten node-acorn nodejs                        # the WebAssembly build and its runs
  chromium                                            # the page's tests
  qt6-base-dev qt6-webengine-dev qt6-webchannel-dev   # the desktop host
  libqt6opengl6-dev qtkeychain-qt6-dev libbrotli-dev libxml2-dev
  minisign                                            # release signatures for its updates
  xvfb xauth dbus-x11 gnome-keyring libsecret-tools   # its window tests: display, session bus,
  python3-xlib python3-pil polkitd                    #   keyring, X11 window state, the app lock,
  python3-dbus python3-gi                             #   a tray host on the session bus
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done

if [ ${#missing[@]} -gt 0 ]; then
  echo "setup: installing ${missing[*]}"
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo=sudo
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# npm packages exactly as locked, reinstalled when the lock file changes: the page's and
# the meeting server's.
radice="$(cd "$(dirname "$0")/.." && pwd)"
installa_npm() {
  local cartella="$radice/$1" impronta
  impronta=$(sha256sum "$cartella/package-lock.json" | cut -d' ' -f1)
  if [ "$(cat "$cartella/node_modules/.orvena-lock" 2>/dev/null)" != "$impronta" ]; then
    echo "setup: installing the npm packages of $1"
    (cd "$cartella" && npm ci --no-audit --no-fund --loglevel=error)
    echo "$impronta" > "$cartella/node_modules/.orvena-lock"
  fi
}
installa_npm app/chat
installa_npm riunioni
