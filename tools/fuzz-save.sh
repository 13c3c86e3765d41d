#!/usr/bin/env bash
# A longer fuzzing run of the bytes -> save record path (default 60 seconds).
# usage: tools/fuzz-save.sh [SECONDS]   (builds with clang into build-fuzz/)
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-60}"
CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DVELMORA_FUZZ=ON -DVELMORA_TESTS=OFF >/dev/null
ninja -C build-fuzz save_record_fuzzer >/dev/null
work="build-fuzz/corpus-save-record"
mkdir -p "$work"
# New findings go to the work folder; the committed seeds stay as they are.
./build-fuzz/fuzz/save_record_fuzzer "$work" fuzz/corpus/save_record \
  -max_total_time="$seconds" -max_len=4096 -timeout=5 -print_final_stats=1 \
  -artifact_prefix=build-fuzz/ 2>&1 | tail -n 25
