#!/usr/bin/env bash
# Draws the plots and milestone tables of docs/economy.md again: each shipped policy of
# data/policies/ for 60 days through velmora simulate, into docs/economy/.
# usage: tools/economy-plots.sh [BUILD_DIR]   (a Release build is quickest)
set -euo pipefail
build="${1:-build-release}"
bin="$build/velmora"
[ -x "$bin" ] || { echo "no $bin: build the game first" >&2; exit 1; }
here="$(cd "$(dirname "$0")/.." && pwd)"
docs="$here/docs/economy"
work="$(mktemp -d /tmp/velmora-economy-XXXXXX)"
trap 'rm -rf "$work"' EXIT
mkdir -p "$docs"
for policy in casual regular dedicated; do
  SDL_AUDIODRIVER=dummy "$bin" simulate --days 60 --policy "$here/data/policies/$policy.json" --out "$work/$policy" --quiet > /dev/null
  for plot in money experience viewers income; do cp "$work/$policy/$plot.png" "$docs/$policy-$plot.png"; done
  cp "$work/$policy/milestones.md" "$docs/$policy-milestones.md"
  python3 -c "import json; d=json.load(open('$work/$policy/summary.json')); print('$policy:', d['streams'], 'streams,', '%.2f' % d['cpuSeconds'], 's of CPU')"
done
