#!/usr/bin/env bash
# The run command: installs what is missing, builds, and starts the product: the
# reference chat server on an embedded SQLite file. (The desktop app joins it once it
# exists.) Stop it with Ctrl-C.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

bash scripts/setup.sh
bash scripts/build.sh

dati=${ORVENA_DATI:-${XDG_DATA_HOME:-$HOME/.local/share}/orvena-chat/server.sqlite}
indirizzo=${ORVENA_ASCOLTA:-127.0.0.1:8470}
server=build/native/server/orvena-server
cat <<INFO

Orvena Chat reference server on http://$indirizzo, data in $dati
  new account (operator):  $server --dati '$dati' crea-account
  the core from the shell:  build/native/cli/orvena-nucleo --archivio DIR --server http://$indirizzo chiama stato '[]'
INFO
exec "$server" --ascolta "$indirizzo" --dati "$dati"
