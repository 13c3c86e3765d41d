#!/usr/bin/env bash
# Records bench/day-of-play.txt.gz once: a day of play by the player policy
# bench/day-of-play-policy.json (one session all day from midnight, streams whenever the battery
# allows, a verdict 0.5 s after each message appears, spending as the cheapest-first player does),
# as the driver script `velmora simulate` writes (taps.txt). bench/fast_forward replays it; the
# file is kept, so every run replays the same day. Run again only when the scene changes so much
# that the replay no longer follows it (fast_forward then says which tap went astray).
# usage: bench/record-day.sh [BUILD_DIR]
set -euo pipefail
build="${1:-build-release}"
here="$(cd "$(dirname "$0")" && pwd)"
out="$(mktemp -d /tmp/velmora-record-day-XXXXXX)"
trap 'rm -rf "$out"' EXIT
SDL_AUDIODRIVER=dummy "$build/velmora" simulate --days 1 --policy "$here/day-of-play-policy.json" --out "$out/run" --quiet --no-plots >/dev/null
gzip -9 -n -c "$out/run/taps.txt" > "$here/day-of-play.txt.gz"
echo "recorded $(zcat "$here/day-of-play.txt.gz" | wc -l) lines: $here/day-of-play.txt.gz"
