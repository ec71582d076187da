#!/usr/bin/env bash
# Installs dependencies, builds both editions and starts the Russian edition
# (pass "en" to start the English one). Run it from the folder where vqpt.ini
# and the log files should live.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
bash "$root/scripts/install-deps.sh"
bash "$root/scripts/build.sh" "$root/build"
if [ "${1:-}" = "en" ]; then exec "$root/build/app/VQPtest-en"; fi
exec "$root/build/app/VQPtest"
