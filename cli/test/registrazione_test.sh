#!/usr/bin/env bash
# The phone's registration through orvena-nucleo against a real orvena-server: challenge,
# a real proof of work, the SMS code from the development sender, confirmation.
# Usage: registrazione_test.sh PATH_TO_orvena-nucleo PATH_TO_orvena-server
set -uo pipefail
bin=${1:?usage: registrazione_test.sh orvena-nucleo orvena-server}
server_bin=${2:?usage: registrazione_test.sh orvena-nucleo orvena-server}
work=$(mktemp -d)
source "$(dirname "$0")/comune.sh"
avvia_server "$server_bin" "$work" 10
telefono() { "$bin" --archivio "$work/telefono" --server "$url" "$@"; }

sfida=$(telefono tipizzato prepara_verifica '[]')
check "a challenge with its difficulty" test "$(campo "$sfida" bit)" = 10
s=$(campo "$sfida" sfida)
out=$(telefono tipizzato richiedi_codice "[\"333 123 4567\", \"$s\", 10]")
check "the code is requested for the normalised number" test "$(campo "$out" numero)" = "+393331234567"
codice=$(awk '$1 == "+393331234567" {c = $2} END {print c}' "$work/sms.txt")
check "the development sender wrote the code" test -n "$codice"

out=$(telefono tipizzato richiedi_codice "[\"333 123 4567\", \"$s\", 10]")
check "a challenge is good once" test "$(campo "$out" stato)" -ge 400

# A wrong code: the server's refusal comes through and nothing changes here.
out=$(telefono tipizzato conferma_codice '["+393331234567", "000000", null, null, null]')
check "a wrong code is the server's error" test "$(campo "$out" stato)" -ge 400 -a "$(campo "$out" errore)" != null
check "and leaves the folder empty" test -z "$(ls -A "$work/telefono" 2>/dev/null)"

out=$(telefono tipizzato conferma_codice "[\"+393331234567\", \" $codice \", \"246810\", \"  @@Ada_Rossi \", \" Ada \"]")
check "confirmation: ok and a new account" test "$(campo "$out" ok)" = true -a "$(campo "$out" nuovo)" = true
check "the user name was cleaned" test "$(campo "$out" nomeUtente)" = "ada_rossi"
stato=$(telefono chiama stato '[]')
check "registered, principal, profile name" test "$(campo "$stato" registrato)" = true -a \
  "$(campo "$stato" principale)" = true -a "$(campo "$stato" nomeProfilo)" = Ada
token=$(campo "$(cat "$work/telefono/stato.bin")" token)
io=$(curl -s -H "Authorization: Bearer $token" "$url/v1/io")
check "the server holds 30 key packages" test "$(campo "$io" keyPackage)" = 30

# Number change needs a code for the new number.
s=$(campo "$(telefono tipizzato prepara_verifica '[]')" sfida)
telefono tipizzato richiedi_codice "[\"+393339999999\", \"$s\", 10]" > /dev/null
nuovo_codice=$(awk '$1 == "+393339999999" {c = $2} END {print c}' "$work/sms.txt")
out=$(telefono comando cambia_numero "{\"numero\": \"333 999 9999\", \"codice\": \"$nuovo_codice\", \"pin\": \"246810\"}")
check "the number changes" test "$(campo "$out" numero)" = "+393339999999" -a "$(campo "$out" prima)" = "+393331234567"

# Deleting: a wrong PIN keeps everything; the right one deletes and the token dies.
prima=$(cat "$work/telefono/stato.bin")
out=$(telefono chiama elimina_account '["111111"]')
check "a wrong PIN is the server's refusal" test "$(campo "$out" stato)" = 403
check "and the archive is untouched" test "$(cat "$work/telefono/stato.bin")" = "$prima"
check "still answered with the old token" test "$(curl -s -o /dev/null -w '%{http_code}' -H "Authorization: Bearer $token" "$url/v1/io")" = 200
out=$(telefono chiama elimina_account '["246810"]')
check "account deleted and archive wiped" test "$(campo "$out" ok)" = true
check "registered no more" test "$(campo "$(telefono chiama stato '[]')" registrato)" = false
check "the old token is refused" test "$(curl -s -o /dev/null -w '%{http_code}' -H "Authorization: Bearer $token" "$url/v1/io")" = 401

fine
