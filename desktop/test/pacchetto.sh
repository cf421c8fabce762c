#!/usr/bin/env bash
# The Debian package on this machine: built, installed with apt (as a user would), the
# installed program started under Xvfb; removed again when it was not installed before.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
cd "$root"
sudo=""; [ "$(id -u)" -eq 0 ] || sudo="sudo"

pacchetto=$(bash scripts/pacchetto.sh | tail -1)
prima=$(dpkg-query -W -f='${Status}' orvena-chat 2>/dev/null || true)
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "./$pacchetto" >/dev/null
trap '[ "$prima" = "install ok installed" ] || DEBIAN_FRONTEND=noninteractive $sudo apt-get remove -y -qq orvena-chat >/dev/null' EXIT
bash desktop/test/sessione.sh /usr/bin node --test --test-concurrency=1 desktop/test/pacchetto/
