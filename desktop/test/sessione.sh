#!/usr/bin/env bash
# Runs a command the way the window tests need it: a virtual display, a D-Bus session with
# an unlocked keyring, and ORVENA_CHAT_BIN naming the program.
#   bash desktop/test/sessione.sh BUILD_DIR COMMAND [ARG...]
set -euo pipefail
export ORVENA_CHAT_BIN=$(cd "$1" && pwd)/orvena-chat
shift

lavoro=$(mktemp -d)
trap 'kill $(jobs -p) 2>/dev/null || true; rm -rf "$lavoro"' EXIT

Xvfb -displayfd 3 -screen 0 1400x900x24 -nolisten tcp 3> "$lavoro/display" >/dev/null 2>&1 &
for _ in $(seq 50); do [ -s "$lavoro/display" ] && break; sleep 0.1; done
export DISPLAY=":$(cat "$lavoro/display")"

# The keyring keeps its files under this HOME; each started program gets a home of its own.
export HOME="$lavoro/portachiavi" XDG_DATA_HOME="$lavoro/portachiavi/dati"
mkdir -p "$HOME"
dbus-run-session -- bash -c 'printf "prova" | gnome-keyring-daemon --unlock --components=secrets >/dev/null; exec "$@"' \
  sessione "$@" 2> >(grep -v "Failed to set fd limit" >&2)
