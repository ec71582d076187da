#!/usr/bin/env bash
# Installs dependencies, builds and runs every test: a normal build, then the
# same tests under AddressSanitizer + UndefinedBehaviorSanitizer, then the
# threaded tests under ThreadSanitizer. A compiler warning in the program's own
# code fails the build.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
jobs=$(nproc)

echo "== normal build"
bash scripts/build.sh build -DVQPT_WERROR=ON
ctest --test-dir build --output-on-failure -j"$jobs" --timeout 600

echo "== AddressSanitizer + UndefinedBehaviorSanitizer"
bash scripts/build.sh build-asan -DVQPT_WERROR=ON -DCMAKE_BUILD_TYPE=Debug -DVQPT_SANITIZE=address,undefined \
  -DCMAKE_CXX_FLAGS=-fno-sanitize-recover=undefined -DVQPT_BUILD_BENCH=OFF
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 LSAN_OPTIONS=suppressions="$PWD/tests/lsan.supp":print_suppressions=0 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir build-asan --output-on-failure -j"$jobs" --timeout 900

echo "== ThreadSanitizer (every suite labelled threads)"
bash scripts/build.sh build-tsan -DVQPT_WERROR=ON -DCMAKE_BUILD_TYPE=Debug -DVQPT_SANITIZE=thread -DVQPT_BUILD_BENCH=OFF -DVQPT_ONLY_THREAD_TESTS=ON
TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1:suppressions="$PWD/tests/tsan.supp" \
  ctest --test-dir build-tsan --output-on-failure -j"$jobs" --timeout 900 -L threads
