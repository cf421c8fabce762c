#!/usr/bin/env bash
# The run command: installs what is missing, builds everything, and starts the product:
# the reference chat server on an embedded SQLite file, the local meeting server for calls
# beside it, and the desktop app against them.
# Closing the window hides it (the app lives in the tray); quit from the tray or with
# Ctrl-C here, which stops both.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

bash scripts/setup.sh
bash scripts/build.sh

dati=${ORVENA_DATI:-${XDG_DATA_HOME:-$HOME/.local/share}/orvena-chat/server.sqlite}
indirizzo=${ORVENA_ASCOLTA:-127.0.0.1:8470}
sms=${ORVENA_SMS:-$(dirname "$dati")/sms.txt}
mkdir -p "$(dirname "$dati")"
server=build/native/server/orvena-server
# The meeting server's API secret, shared with the chat server that mints call tokens:
# made once, kept beside the data.
riunioni_porta=${ORVENA_RIUNIONI_PORTA:-7880}
segreto="$(dirname "$dati")/riunioni.segreto"
if [ ! -s "$segreto" ]; then
  (umask 077 && head -c 32 /dev/urandom | base64 > "$segreto")
fi
cat <<INFO

Orvena Chat reference server on http://$indirizzo, data in $dati
  SMS codes (development sender) are written to $sms
  a phone from the shell:  build/native/cli/orvena-nucleo --archivio DIR --server http://$indirizzo tipizzato prepara_verifica '[]'
  new account (operator):  $server --dati '$dati' crea-account
  link the desktop:        press «Mostra il QR», then run  bash scripts/telefono_collega.sh  (reads the QR off the screen)
Meeting server for calls on ws://127.0.0.1:$riunioni_porta
INFO
node riunioni/src/principale.mjs --porta "$riunioni_porta" --chiave orvena-locale --segreto-file "$segreto" > /dev/null &
riunioni_pid=$!
# The desktop page's origin is orvena://app: the server must admit its calls.
"$server" --ascolta "$indirizzo" --dati "$dati" --origine-pagina orvena://app --file-sms "$sms" \
  --riunioni "ws://127.0.0.1:$riunioni_porta" --riunioni-chiave orvena-locale --riunioni-segreto-file "$segreto" &
server_pid=$!
trap 'kill $server_pid $riunioni_pid 2>/dev/null || true' EXIT INT TERM

if [ -z "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  echo "No display: the server runs alone (Ctrl-C stops it)."
  wait $server_pid
else
  build/desktop/orvena-chat --server "http://$indirizzo" --riunioni "ws://127.0.0.1:$riunioni_porta"
fi
