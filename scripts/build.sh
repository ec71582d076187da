#!/usr/bin/env bash
# Configures and builds one build directory: scripts/build.sh DIR [cmake options...]
# With VQPT_TARGET set, builds only that target (and what it needs).
set -euo pipefail
cd "$(dirname "$0")/.."
dir=${1:-build}
shift || true
cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >/dev/null
if [ -n "${VQPT_TARGET:-}" ]; then
  cmake --build "$dir" -j"$(nproc)" --target "$VQPT_TARGET"
else
  cmake --build "$dir" -j"$(nproc)"
fi
