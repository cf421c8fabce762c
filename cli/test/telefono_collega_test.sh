#!/usr/bin/env bash
# scripts/telefono_collega.sh against a real orvena-server: it registers the phone, then
# approves the link QR of a second orvena-nucleo folder, which ends up linked.
# Usage: telefono_collega_test.sh PATH_TO_orvena-nucleo PATH_TO_orvena-server
set -uo pipefail
bin=${1:?usage: telefono_collega_test.sh orvena-nucleo orvena-server}
server_bin=${2:?usage: telefono_collega_test.sh orvena-nucleo orvena-server}
script=$(cd "$(dirname "$0")/../../scripts" && pwd)/telefono_collega.sh
work=$(mktemp -d)
source "$(dirname "$0")/comune.sh"
avvia_server "$server_bin" "$work" 8
nuovo() { "$bin" --archivio "$work/nuovo" --server "$url" "$@"; }
collega() {
  ORVENA_SERVER=$url ORVENA_TELEFONO=$work/telefono ORVENA_SMS=$work/sms.txt ORVENA_NUCLEO=$bin \
    bash "$script" "$1" > "$work/uscita.txt" 2>&1
}

qr=$(campo "$(nuovo comando collega_inizia '{"nome": "Portatile", "tipo": "computer"}')" qr)
check "the script approves the QR" collega "$qr"
check "after registering the phone" grep -q "telefono registrato" "$work/uscita.txt"
check "it showed who asked" grep -q "richiesta: «Portatile» (computer), rete 127.0.0.x" "$work/uscita.txt"
out=$(nuovo comando collega_attendi '{"attesa": 0}')
check "the new device is linked" test "$(campo "$out" stato)" = approvato
stato=$(nuovo chiama stato '[]')
check "as a linked device of the phone's account" test "$(campo "$stato" principale)" = false -a \
  "$(campo "$stato" id)" = "$(campo "$(cat "$work/telefono/stato.bin")" id)"

# A second run reuses the registered phone.
rm -rf "$work/nuovo"
qr=$(campo "$(nuovo comando collega_inizia '{"nome": "Tablet", "tipo": "tablet-android"}')" qr)
check "a second QR" collega "$qr"
check "without registering again" test "$(grep -c "telefono registrato" "$work/uscita.txt")" = 0
check "a refused QR fails" bash -c "! ORVENA_SERVER=$url ORVENA_TELEFONO=$work/telefono ORVENA_NUCLEO=$bin bash $script 'DIVODIDIRA:COLLEGA:1:x' >/dev/null 2>&1"

fine
