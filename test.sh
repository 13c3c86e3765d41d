#!/usr/bin/env bash
# Installs what the project needs, builds everything under AddressSanitizer and
# UndefinedBehaviorSanitizer, and runs every test.
set -euo pipefail
cd "$(dirname "$0")"
bash tools/install-deps.sh
jobs=$(nproc)
cmake -S . -B build-test -G Ninja -DCMAKE_BUILD_TYPE=Debug -DVELMORA_SANITIZE=ON -DVELMORA_TESTS=ON -DVELMORA_BENCH=ON >/dev/null
cmake --build build-test -j "$jobs"
VELMORA_JOBS="$jobs" bash tools/build-web.sh build-web  # the page that tests/web/browser_test.py loads
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export SDL_AUDIODRIVER=dummy
cd build-test
ctest -j "$jobs" --output-on-failure --timeout 300
