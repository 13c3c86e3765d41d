#!/usr/bin/env bash
# CPU time per frame of the demo scene (and the main scene) against a bare SDL loop in the same
# window and renderer; prints both and their ratio.
# usage: bench/frame-bench.sh [BUILD_DIR]   (a Release build with -DVELMORA_BENCH=ON)
set -euo pipefail
build="${1:-build-release}"
bin="$build/bench/frame_bench"
[ -x "$bin" ] || { echo "no $bin: configure with -DCMAKE_BUILD_TYPE=Release -DVELMORA_BENCH=ON and build" >&2; exit 1; }
out="$(mktemp)"
trap 'rm -f "$out"' EXIT
"$bin" --benchmark_format=json --benchmark_out="$out" --benchmark_out_format=json >/dev/null
python3 - "$out" <<'PY'
import json, sys
runs = {b["name"]: b for b in json.load(open(sys.argv[1]))["benchmarks"]}
def us(b): return b["cpu_time"] * {"ns": 1e-3, "us": 1, "ms": 1e3}[b["time_unit"]]
bare = next(v for k, v in runs.items() if k.startswith("BM_BareLoop"))
print(f"renderer: {bare.get('label', '?')}")
print(f"bare loop:  {us(bare):9.1f} us CPU per frame")
for name, label in (("BM_SceneFrame/101", "demo scene"), ("BM_SceneFrame/1", "main scene")):
    key = next((k for k in runs if k.startswith(name + "/") or k == name), None)
    if key:
        print(f"{label}: {us(runs[key]):9.1f} us CPU per frame, ratio {us(runs[key]) / us(bare):.2f}")
PY
