#!/usr/bin/env bash
# The test command: installs what is missing, builds both builds, runs every test.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

bash scripts/setup.sh
bash scripts/build.sh

echo "== native tests"
ctest --test-dir build/native --output-on-failure -j"$(nproc)"
echo "== fuzzing (bounded time per target)"
ctest --test-dir build/fuzz --output-on-failure -j"$(nproc)"
echo "== WebAssembly tests (node)"
ctest --test-dir build/wasm --output-on-failure -j"$(nproc)"
echo "== page: type check, logic under node, the real core in headless Chromium"
(cd app/chat && npx tsc -p . && node test/esegui.mjs unita browser)
echo "== meeting server: two real livekit-client pages in headless Chromium"
(cd riunioni && node --test --test-concurrency=1 test/*.test.mjs)
echo "== desktop host: its rules, then the real window under Xvfb"
ctest --test-dir build/desktop --output-on-failure
bash desktop/test/sessione.sh build/desktop node --test --test-concurrency=1 desktop/test/finestra/
echo "== the Debian package: built, installed, started"
bash desktop/test/pacchetto.sh
