#!/usr/bin/env bash
# Development: a phone (orvena-nucleo over a folder) approves a new device's link QR
# against a running local server, registering the phone first when it is not yet.
# Usage: scripts/telefono_collega.sh ['DIVODIDIRA:COLLEGA:1:…']
# Without the QR text it reads the QR shown on the screen (the desktop's link screen).
# Settings (environment): ORVENA_SERVER (http://127.0.0.1:8470), ORVENA_TELEFONO (the
# phone's folder), ORVENA_SMS (the server's --file-sms file, as scripts/run.sh sets it),
# ORVENA_NUMERO (+393330000000), ORVENA_NUCLEO (build/native/cli/orvena-nucleo).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
qr=${1:-$(node "$root/scripts/qr_dallo_schermo.mjs")}
dati=${ORVENA_DATI:-${XDG_DATA_HOME:-$HOME/.local/share}/orvena-chat/server.sqlite}
server=${ORVENA_SERVER:-http://127.0.0.1:8470}
cartella=${ORVENA_TELEFONO:-$(dirname "$dati")/telefono}
sms=${ORVENA_SMS:-$(dirname "$dati")/sms.txt}
numero=${ORVENA_NUMERO:-+393330000000}
nucleo=${ORVENA_NUCLEO:-$root/build/native/cli/orvena-nucleo}

telefono() { "$nucleo" --archivio "$cartella" --server "$server" "$@"; }
# A field of a JSON answer; the whole answer on stderr and failure when it is an error.
campo() {
  /usr/bin/python3 -c 'import json,sys
v = json.loads(sys.argv[1])
if "errore" in v: sys.exit("errore: " + sys.argv[1])
x = v.get(sys.argv[2]); print(x if isinstance(x, str) else json.dumps(x))' "$1" "$2"
}

mkdir -p "$cartella"
if [ "$(campo "$(telefono chiama stato '[]')" registrato)" != true ]; then
  sfida=$(telefono tipizzato prepara_verifica '[]')
  richiesta=$(telefono tipizzato richiedi_codice "[\"$numero\", \"$(campo "$sfida" sfida)\", $(campo "$sfida" bit)]")
  campo "$richiesta" numero >/dev/null
  codice=$(awk -v n="$numero" '$1 == n {c = $2} END {print c}' "$sms")
  id=$(campo "$(telefono tipizzato conferma_codice "[\"$numero\", \"$codice\", null, null, \"Telefono\"]")" id)
  echo "telefono registrato: account $id ($numero) in $cartella"
fi

dati_qr=$(/usr/bin/python3 -c 'import json,sys; print(json.dumps({"qr": sys.argv[1]}))' "$qr")
# Every answer goes through a variable: a failed substitution inside echo would not stop us.
letto=$(telefono comando collega_leggi "$dati_qr")
nome=$(campo "$letto" nome)
echo "richiesta: «$nome» ($(campo "$letto" tipo)), rete $(campo "$letto" rete)"
dispositivo=$(campo "$(telefono comando collega_approva "$dati_qr")" dispositivo)
echo "approvato: dispositivo $dispositivo"
while :; do
  fatto=$(telefono comando collega_completa '{}')
  in_corso=$(campo "$fatto" inCorso)
  [ "$in_corso" = 0 ] && break
  echo "aggiunta ai gruppi: ne mancano $(campo "$fatto" restanti)"
  sleep 2
done
echo "fatto"
