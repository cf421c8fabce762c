#!/usr/bin/env bash
# End-to-end checks of orvena-nucleo over real folders and processes.
# Usage: cli_test.sh PATH_TO_orvena-nucleo
set -uo pipefail
bin=${1:?usage: cli_test.sh orvena-nucleo}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
server=http://127.0.0.1:9
passed=0 failed=0

check() { # description, command producing "ok" on success
  local what=$1; shift
  if "$@"; then passed=$((passed + 1)); else failed=$((failed + 1)); echo "FAILED: $what"; fi
}

fresh='{"registrato":false,"id":null,"numero":null,"nomeUtente":null,"nomeProfilo":null,"foto":null,"info":"","principale":true,"dispositivo":null,"collegaInCorso":false}'

# stato on an empty folder: the fresh answer, nothing written.
mkdir "$work/vuota"
out=$("$bin" --archivio "$work/vuota" --server $server chiama stato '[]'); rc=$?
check "stato on an empty folder" test "$out" = "$fresh" -a $rc -eq 0
check "the empty folder stays empty" test -z "$(ls -A "$work/vuota")"

# Failures of the call are answers, exit status 0.
out=$("$bin" --archivio "$work/vuota" --server $server comando nessuno '{}'); rc=$?
check "unknown command answers" test "$out" = '{"errore":"comando sconosciuto","stato":400}' -a $rc -eq 0

# The help says the folder is not encrypted.
check "help warns the archive is unencrypted" bash -c "'$bin' --help | grep -q 'NON cifrato'"

# Host failures: a broken archive and an unreadable folder exit non-zero with the error.
mkdir "$work/rotta" && printf '{"id": ' > "$work/rotta/stato.bin"
err=$("$bin" --archivio "$work/rotta" --server $server chiama stato '[]' 2>&1 >/dev/null); rc=$?
check "a corrupt stato.bin fails construction" test $rc -ne 0 -a "$err" = "orvena-nucleo: incomplete JSON"
printf 'x' > "$work/file"
"$bin" --archivio "$work/file" --server $server chiama stato '[]' >/dev/null 2>&1
check "a folder that is a file fails" test $? -ne 0
"$bin" --archivio "$work/vuota" chiama stato '[]' >/dev/null 2>&1
check "missing --server is a usage error" test $? -eq 2

# A long-lived session notices what another process wrote (a larger generation).
mkdir -p "$work/condivisa/allegati"
printf '{"gen":1,"id":"a","token":"t"}' > "$work/condivisa/stato.bin"
printf '1' > "$work/condivisa/gen"
printf 'jpeg' > "$work/condivisa/allegati/m1"
coproc SESSIONE { "$bin" --archivio "$work/condivisa" --server $server sessione; }
session_pid=$SESSIONE_PID
echo '["chiama","stato","[]"]' >&"${SESSIONE[1]}"
read -r first <&"${SESSIONE[0]}"
check "the session sees the account" bash -c "[[ '$first' == *'\"registrato\":true'* ]]"
out=$("$bin" --archivio "$work/condivisa" --server $server chiama cancella_tutto '[]')
check "another process wipes" test "$out" = '{"ok":true}'
check "the wipe leaves only gen" test "$(cd "$work/condivisa" && find . -type f | sort | tr '\n' ' ')" = "./gen "
check "gen was raised" test "$(cat "$work/condivisa/gen")" = 2
echo '["chiama","stato","[]"]' >&"${SESSIONE[1]}"
read -r second <&"${SESSIONE[0]}"
check "the session reloaded the wiped archive" test "$second" = "$fresh"
echo '["boh"]' >&"${SESSIONE[1]}"
read -r third <&"${SESSIONE[0]}"
check "a malformed session line is refused" test "$third" = '{"errore":"richiesta non valida","stato":400}'
exec {SESSIONE[1]}>&-
wait "$session_pid"

echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
