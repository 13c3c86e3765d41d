#!/usr/bin/env bash
# Installs what the game needs, builds it and starts it. Arguments go to the game
# (for example: ./play.sh --data-dir /tmp/player2). ./play.sh --web builds the web version and
# serves it on http://localhost:8090/ (tools/serve-web.sh; more arguments go to it).
set -euo pipefail
cd "$(dirname "$0")"
if [ "${1:-}" = "--web" ]; then shift; exec bash tools/serve-web.sh "$@"; fi
# Playing needs none of the replicated cloud cluster's programs (tests and operators do).
VELMORA_NO_CLUSTER_DEPS=1 VELMORA_NO_WEB_DEPS=1 bash tools/install-deps.sh
cmake -S . -B build-play -G Ninja -DCMAKE_BUILD_TYPE=Release -DVELMORA_TESTS=OFF >/dev/null
cmake --build build-play --target velmora
exec ./build-play/velmora "$@"
