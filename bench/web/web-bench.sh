#!/usr/bin/env bash
# The web build's figures against the desktop program's (bench/web/web-bench.py says which):
#   bench/web/web-bench.sh [WEB_BUILD_DIR [RELEASE_BUILD_DIR [TURNS]]]
# WEB_BUILD_DIR from tools/build-web.sh (default build-web), RELEASE_BUILD_DIR a desktop Release
# build (default build-release). The desktop program runs under Xvfb.
set -euo pipefail
web="${1:-build-web}"
release="${2:-build-release}"
turns="${3:-5}"
[ -f "$web/site/velmora.wasm" ] || { echo "no web build in $web (tools/build-web.sh)" >&2; exit 1; }
[ -x "$release/velmora" ] || { echo "no $release/velmora: a desktop Release build" >&2; exit 1; }
exec xvfb-run -a -s "-screen 0 1280x1024x24" python3 "$(dirname "$0")/web-bench.py" "$web/site" "$release/velmora" "$turns"
