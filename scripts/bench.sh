#!/usr/bin/env bash
# Builds both builds and prints the cryptographic benchmarks side by side,
# with the WebAssembly/native ratio per row.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

bash scripts/setup.sh
bash scripts/build.sh

out=build/bench
mkdir -p "$out"
echo "running the native benchmarks..." >&2
build/native/bench/cripto_bench --benchmark_format=json --benchmark_out="$out/native.json" \
  --benchmark_out_format=json > /dev/null
echo "running the WebAssembly benchmarks (node)..." >&2
node --no-experimental-fetch build/wasm/bench/cripto_bench.js --benchmark_format=json \
  --benchmark_out="$out/wasm.json" --benchmark_out_format=json > /dev/null
node bench/confronto.mjs "$out/native.json" "$out/wasm.json"
echo
node bench/server_carico.mjs build/native/server/orvena-server
