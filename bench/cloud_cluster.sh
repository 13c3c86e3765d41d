#!/usr/bin/env bash
# The service on the replicated cluster (tools/cloud-cluster.sh: three PostgreSQL under Patroni
# with synchronous replication, HAProxy): commits per second and latency through two service
# processes and through one, the same load on both; then a failover: the leader's machine lost
# (kill -9 of its Patroni and its postmaster) under back-to-back commits, the seconds to the
# first commit that succeeds after it and how many requests saw an error.
#
#   bench/cloud_cluster.sh [--build DIR] [--players N] [--pause-seconds S] [--seconds T] [--base-port N]
#                          [--only load|failover] [--failovers N] [--layouts "P:C ..."]
# Defaults: build-rel (cmake --build build-rel --target velmora-cloud cloud_bench), 5000 players
# pausing every 5 s, 30 s a run, ports from 28400, both parts, one failover (each on a fresh cluster).
# --layouts: the load's runs, in order, each P service processes with C threads and C database
# connections each ("2:16 1:16", two processes then one, by default). --pause-seconds 0 commits
# back to back (the most the layout takes), with the services' rate limits lifted.
set -euo pipefail
cd "$(dirname "$0")/.."
build=build-rel players=5000 pause=5 seconds=30 base=28400 only="" failovers=1 layouts="2:16 1:16"
while [ $# -gt 0 ]; do
  case "$1" in
    --build) build=$2; shift 2 ;;
    --players) players=$2; shift 2 ;;
    --pause-seconds) pause=$2; shift 2 ;;
    --seconds) seconds=$2; shift 2 ;;
    --base-port) base=$2; shift 2 ;;
    --only) only=$2; shift 2 ;;
    --failovers) failovers=$2; shift 2 ;;
    --layouts) layouts=$2; shift 2 ;;
    *) echo "cloud_cluster.sh: unknown argument $1" >&2; exit 2 ;;
  esac
done
for f in "$build/velmora-cloud" "$build/bench/cloud_bench"; do
  [ -x "$f" ] || { echo "cloud_cluster.sh: no $f (cmake --build $build --target velmora-cloud cloud_bench)" >&2; exit 1; }
done
dir=$(mktemp -d /tmp/velmora-cluster-bench-XXXXXX)
trap 'tools/cloud-cluster.sh down --dir "$dir" >/dev/null 2>&1 || true; rm -rf "$dir"' EXIT
service_opts=(--pbkdf2-iterations 1000 --auth-rate 100000 --auth-burst 100000)
load_opts=()
[ "$pause" = 0 ] && load_opts=(--rate 1000000 --burst 1000000 --player-rate 1000000 --player-burst 1000000)
url="http://127.0.0.1:$((base + 31))"

for layout in $layouts; do
  [ "$only" = failover ] && break
  n=${layout%%:*} c=${layout##*:}
  tools/cloud-cluster.sh up --dir "$dir" --build "$build" --base-port "$base" --services "$n" -- "${service_opts[@]}" \
    --threads "$c" --db-connections "$c" "${load_opts[@]}" >/dev/null
  echo "== $n service process(es) behind HAProxy, $c threads and database connections each, synchronous replication on"
  "$build/bench/cloud_bench" --url "$url" --players "$players" --pause-seconds "$pause" --seconds "$seconds"
  tools/cloud-cluster.sh down --dir "$dir" >/dev/null
  rm -rf "$dir" && mkdir -p "$dir"
done

[ "$only" = load ] && exit 0
for ((run = 1; run <= failovers; run++)); do
echo "== failover: the leader's Patroni and postmaster killed under back-to-back commits (2 processes)"
tools/cloud-cluster.sh up --dir "$dir" --build "$build" --base-port "$base" --services 2 -- "${service_opts[@]}" \
  --threads 16 --db-connections 16 >/dev/null
python3 - "$url" "$dir" "$base" <<'EOF'
import base64, json, os, secrets, signal, sys, threading, time, urllib.request, urllib.error
url, d, base = sys.argv[1], sys.argv[2], int(sys.argv[3])
def call(route, body, token=None, timeout=10):
    req = urllib.request.Request(url + route, data=json.dumps(body).encode(), method="POST",
                                 headers={"Content-Type": "application/json", **({"Authorization": "Bearer " + token} if token else {})})
    try:
        with urllib.request.urlopen(req, timeout=timeout) as r:
            return r.status, json.load(r)
    except urllib.error.HTTPError as e:
        return e.code, None
    except Exception:
        return 0, None
player = "bench-" + secrets.token_hex(4)
status, j = call("/v1/accounts", {"player": player, "password": secrets.token_hex(12), "device": "bench"})
token = j["token"]
head = call("/v1/snapshots/open", {"name": "save", "strategy": "longestPlaytime"}, token)[1]["version"]
content = base64.b64encode(os.urandom(4096)).decode()
def leader():
    for m in (1, 2, 3):
        try:
            with urllib.request.urlopen("http://127.0.0.1:%d/primary" % (base + 20 + m - 1), timeout=1) as r:
                if r.status == 200: return m
        except Exception:
            pass
    return 0
log, errors, n = [], 0, 0
start = time.monotonic()
killed_at = None
# When another member first answers Patroni's /primary after the kill: the cluster's part of the time.
promoted = {}
def watch():
    while "at" not in promoted:
        if killed_at is not None:
            m = leader()
            if m and m != promoted.get("old"):
                promoted["at"] = time.monotonic()
                break
        time.sleep(0.05)
threading.Thread(target=watch, daemon=True).start()
while time.monotonic() - start < 60:
    if killed_at is None and time.monotonic() - start > 5:
        m = leader()
        promoted["old"] = m
        pids = [int(open("%s/run/patroni%d.pid" % (d, m)).read().split()[0]), int(open("%s/pg%d/data/postmaster.pid" % (d, m)).readline())]
        for p in pids: os.kill(p, signal.SIGKILL)
        killed_at = time.monotonic()
    n += 1
    key = secrets.token_hex(16)
    # One commit, sent again with its key until it is answered (as the game's client does).
    while True:
        status, j = call("/v1/snapshots/commit", {"name": "save", "base": head, "description": "bench", "playedTicks": n,
                                                  "content": content, "idempotencyKey": key}, token, timeout=5)
        if status == 200:
            head = j["version"]
            log.append(time.monotonic())
            break
        errors += killed_at is not None
        time.sleep(0.1)
    if killed_at is not None and log[-1] > killed_at and len([t for t in log if t > killed_at]) > 50:
        break
after = [t for t in log if t > killed_at]
gap = max(b - a for a, b in zip([killed_at] + after[:-1], after))
print("failover: first commit %.1f s after the kill, longest gap %.1f s, %d requests saw an error, %d commits acknowledged"
      % (after[0] - killed_at, gap, errors, len(log)))
if "at" in promoted:
    print("  a new member answered /primary %.1f s after the kill, the first commit %.1f s after that"
          % (promoted["at"] - killed_at, after[0] - promoted["at"]))
EOF
tools/cloud-cluster.sh down --dir "$dir" >/dev/null
rm -rf "$dir" && mkdir -p "$dir"
done
