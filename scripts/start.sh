#!/usr/bin/env bash
# Installs dependencies, builds the Russian edition and starts it (pass "en" to
# build and start the English one). Run it from the folder where vqpt.ini and
# the log files should live.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
bash "$root/scripts/install-deps.sh"
program=VQPtest
if [ "${1:-}" = "en" ]; then program=VQPtest-en; fi
VQPT_TARGET=$program bash "$root/scripts/build.sh" "$root/build"
exec "$root/build/app/$program"
