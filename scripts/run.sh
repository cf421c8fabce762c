#!/usr/bin/env bash
# The run command: installs what is missing, builds, and starts the product.
# Until the reference server and the desktop host exist it shows what was built.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

bash scripts/setup.sh
bash scripts/build.sh

echo
echo "Built so far (the reference server and the desktop app are not written yet):"
for f in build/native/core/liborvena_core.a build/native/core/test/core_test \
         build/native/bench/cripto_bench build/wasm/core/liborvena_core.a \
         build/wasm/core/test/core_test.js build/wasm/bench/cripto_bench.js; do
  [ -e "$f" ] && printf '  %-42s %8s bytes\n' "$f" "$(stat -c %s "$f")"
done
echo
echo "Tests: bash scripts/test.sh    Benchmarks: bash scripts/bench.sh"
