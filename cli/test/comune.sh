# Shared by the shell tests that drive a real orvena-server: counting checks, reading a
# field of a JSON answer, starting the server in the test's folder.

passed=0 failed=0

check() { # description, command that succeeds on success
  local what=$1; shift
  if "$@"; then passed=$((passed + 1)); else failed=$((failed + 1)); echo "FAILED: $what"; fi
}

campo() { /usr/bin/python3 -c 'import json,sys; v=json.loads(sys.argv[1]); print(json.dumps(v.get(sys.argv[2])) if not isinstance(v.get(sys.argv[2]), str) else v[sys.argv[2]])' "$1" "$2"; }

# avvia_server BINARY WORK BIT: development SMS sender in WORK/sms.txt; sets $url; the
# server is stopped and WORK removed on exit.
avvia_server() {
  "$1" --ascolta 127.0.0.1:0 --dati "$2/server.sqlite" --file-sms "$2/sms.txt" --bit-prova "$3" 2> "$2/server.log" &
  server_pid=$!
  trap 'kill $server_pid 2>/dev/null; rm -rf "'"$2"'"' EXIT
  for _ in $(seq 100); do grep -q "in ascolto su" "$2/server.log" && break; sleep 0.05; done
  url="http://$(sed -n 's/.*in ascolto su \([0-9.:]*\).*/\1/p' "$2/server.log" | head -1)"
}

fine() {
  echo "$passed passed, $failed failed"
  test "$failed" -eq 0
}
