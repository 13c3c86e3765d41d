#!/usr/bin/env bash
# CPU time per frame of the demo scene (and the main scene) against a bare SDL loop in the same
# window and renderer; prints both and their ratio.
# usage: bench/frame-bench.sh [BUILD_DIR]   (a Release build with -DVELMORA_BENCH=ON)
set -euo pipefail
build="${1:-build-release}"
bin="$build/bench/frame_bench"
[ -x "$bin" ] || { echo "no $bin: configure with -DCMAKE_BUILD_TYPE=Release -DVELMORA_BENCH=ON and build" >&2; exit 1; }
"$bin" --benchmark_format=csv 2>/dev/null | awk -F, '
    function us(t, unit) { return unit == "ns" ? t / 1000 : unit == "ms" ? t * 1000 : t }
    /^"?BM_/ {
        name = $1; gsub(/"/, "", name); label = $8; gsub(/"/, "", label)
        cpu[name] = us($4, $5); labels[name] = label; order[++n] = name
    }
    END {
        for (i = 1; i <= n; ++i) if (order[i] ~ /^BM_BareLoop/) bare = order[i]
        if (!bare) { print "no bare loop result" > "/dev/stderr"; exit 1 }
        printf "renderer: %s\n", labels[bare]
        printf "bare loop:  %9.1f us CPU per frame\n", cpu[bare]
        for (i = 1; i <= n; ++i) {
            nm = order[i]
            if (nm ~ /^BM_SceneFrame\/101/) what = "demo scene"; else if (nm ~ /^BM_SceneFrame\/1\//) what = "main scene"; else continue
            printf "%s: %9.1f us CPU per frame, ratio %.2f\n", what, cpu[nm], cpu[nm] / cpu[bare]
        }
    }'
