#!/usr/bin/env bash
# Development: a contact on the local server that answers every message with a reply that
# quotes it ("eco: " and the text; an attachment comes back as it came). See
# scripts/contatto_eco.mjs for its settings.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
exec node "$root/scripts/contatto_eco.mjs" "$@"
