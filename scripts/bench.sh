#!/usr/bin/env bash
# Builds both builds and prints the cryptographic and MLS benchmarks side by side, with
# the WebAssembly/native ratio per row, then each big MLS operation against its floor.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

bash scripts/setup.sh
bash scripts/build.sh

out=build/bench
mkdir -p "$out"
for bench in cripto_bench mls_bench archivio_bench; do
  echo "running $bench natively..." >&2
  build/native/bench/$bench --benchmark_repetitions=3 --benchmark_out="$out/$bench.native.json" \
    --benchmark_out_format=json > /dev/null
  echo "running $bench in WebAssembly (node)..." >&2
  node --no-experimental-fetch build/wasm/bench/$bench.js --benchmark_repetitions=3 \
    --benchmark_out="$out/$bench.wasm.json" --benchmark_out_format=json > /dev/null
  echo
  node bench/confronto.mjs "$out/$bench.native.json" "$out/$bench.wasm.json"
done
echo
node bench/pavimento.mjs "$out/cripto_bench.native.json" "$out/mls_bench.native.json" \
  "$out/cripto_bench.wasm.json" "$out/mls_bench.wasm.json"
echo
node bench/server_carico.mjs build/native/server/orvena-server
echo
node bench/gruppi_e2e.mjs build/native/server/orvena-server build/native/bench/gruppi_bench \
  build/wasm/bench/gruppi_bench.js "$out"
node bench/confronto.mjs "$out/gruppi_bench.native.json" "$out/gruppi_bench.wasm.json"
echo
node bench/ponte_pagina.mjs
echo
node bench/elenco_pagina.mjs build/native/bench/riempi_archivio
echo
node bench/allegati_pagina.mjs
echo
bash desktop/test/sessione.sh build/desktop node bench/desktop_avvio.mjs
echo
bash desktop/test/sessione.sh build/desktop node bench/conversazione_finestra.mjs build/native/bench/riempi_archivio
echo
bash desktop/test/sessione.sh build/desktop node bench/grandi_finestra.mjs
