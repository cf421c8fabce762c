#!/usr/bin/env bash
# Three state folders exchanging MLS messages through orvena-mls, as an interop harness would.
# Usage: mls_test.sh PATH_TO_orvena-mls
set -uo pipefail
bin=${1:?usage: mls_test.sh orvena-mls}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
passed=0 failed=0
gruppo=47$(printf '%032d' 0)

campo() { node -e 'const v = JSON.parse(process.argv[1])[process.argv[2]]; console.log(v === undefined ? "" : v)' "$1" "$2"; }
mls() { local dir=$1; shift; "$bin" --stato "$work/$dir" "$@"; }
check() {
  local what=$1; shift
  if "$@"; then passed=$((passed + 1)); else failed=$((failed + 1)); echo "FAILED: $what"; fi
}

mls ada crea-gruppo --identita ada --gruppo "$gruppo" > /dev/null
kp_bruno=$(campo "$(mls bruno key-package --identita bruno)" key_package)
out=$(mls ada aggiungi --gruppo "$gruppo" --key-package "$kp_bruno")
check "bruno joins" test "$(campo "$(mls bruno entra --welcome "$(campo "$out" welcome)")" epoch)" = 1

m=$(campo "$(mls ada cifra --gruppo "$gruppo" --testo 'ciao bruno')" messaggio)
check "bruno reads ada" test "$(campo "$(mls bruno elabora --gruppo "$gruppo" --messaggio "$m")" testo)" = "ciao bruno"
m=$(campo "$(mls bruno cifra --gruppo "$gruppo" --testo 'ciao ada')" messaggio)
check "ada reads bruno" test "$(campo "$(mls ada elabora --gruppo "$gruppo" --messaggio "$m")" testo)" = "ciao ada"

kp_carla=$(campo "$(mls carla key-package --identita carla)" key_package)
out=$(mls bruno aggiungi --gruppo "$gruppo" --key-package "$kp_carla")
check "ada follows bruno's commit" test "$(campo "$(mls ada elabora --gruppo "$gruppo" --messaggio "$(campo "$out" commit)")" epoch)" = 2
check "carla joins" test "$(campo "$(mls carla entra --welcome "$(campo "$out" welcome)")" epoch)" = 2

esporta() { campo "$(mls "$1" esporta --gruppo "$gruppo" --etichetta prova --contesto 00ff --lunghezza 32)" segreto; }
check "one exporter secret for all" test "$(esporta ada)" = "$(esporta carla)" -a "$(esporta bruno)" = "$(esporta carla)"

out=$(mls ada aggiorna --gruppo "$gruppo")
for who in bruno carla; do
  check "$who follows the update" test "$(campo "$(mls $who elabora --gruppo "$gruppo" --messaggio "$(campo "$out" commit)")" epoch)" = 3
done

out=$(mls ada rimuovi --gruppo "$gruppo" --membro 2)
check "bruno follows the removal" test "$(campo "$(mls bruno elabora --gruppo "$gruppo" --messaggio "$(campo "$out" commit)")" epoch)" = 4
check "carla learns she was removed" test "$(campo "$(mls carla elabora --gruppo "$gruppo" --messaggio "$(campo "$out" commit)")" rimosso)" = true
m=$(campo "$(mls ada cifra --gruppo "$gruppo" --testo 'solo noi')" messaggio)
mls carla elabora --gruppo "$gruppo" --messaggio "$m" > "$work/out" 2>&1
check "carla cannot read the next epoch" test $? -eq 1
check "bruno can" test "$(campo "$(mls bruno elabora --gruppo "$gruppo" --messaggio "$m")" testo)" = "solo noi"

mls bruno elabora --gruppo "$gruppo" --messaggio 'AAEC' > "$work/out"
check "garbage is a JSON error" test $? -eq 1 -a -n "$(campo "$(cat "$work/out")" errore)"
mls bruno elabora --gruppo ../../etc --messaggio "$m" > "$work/out"
check "a group id is hex, never a path" test $? -eq 1
mls ada aggiungi --gruppo "$gruppo" --key-package "$kp_bruno" > "$work/out"
check "a member already in the group is not added again" test $? -eq 1
kp_dario=$(campo "$(mls dario key-package --identita dario)" key_package)
welcome=$(campo "$(mls ada aggiungi --gruppo "$gruppo" --key-package "$kp_dario")" welcome)
mls carla entra --welcome "$welcome" > "$work/out"
check "a Welcome for another device does not join" test $? -eq 1
check "dario joins with it" test "$(campo "$(mls dario entra --welcome "$welcome")" epoch)" = 5

echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
