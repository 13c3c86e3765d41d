#!/usr/bin/env bash
# A week of a regular player through velmora simulate (data/policies/regular.json: four sessions
# a day, each playing out the battery, about 20 to 25 streams a day): the CPU seconds it took, as
# the simulator measures them, against the aim of one second. Runs it three times and prints each.
# usage: bench/simulate-week.sh [BUILD_DIR] [DAYS]   (a Release build; DAYS defaults to 7)
set -euo pipefail
build="${1:-build-release}"
days="${2:-7}"
bin="$build/velmora"
[ -x "$bin" ] || { echo "no $bin: configure with -DCMAKE_BUILD_TYPE=Release and build" >&2; exit 1; }
here="$(cd "$(dirname "$0")/.." && pwd)"
out="$(mktemp -d /tmp/velmora-simulate-week-XXXXXX)"
trap 'rm -rf "$out"' EXIT
for run in 1 2 3; do
  SDL_AUDIODRIVER=dummy "$bin" simulate --days "$days" --policy "$here/data/policies/regular.json" \
    --out "$out/$run" --quiet --no-plots > "$out/$run.txt"
  streams=$(python3 -c "import json,sys; d=json.load(open('$out/$run/summary.json')); print(d['streams'], '%.3f' % d['cpuSeconds'])")
  echo "run $run: $days days, streams and CPU seconds: $streams"
done
