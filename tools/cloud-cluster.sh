#!/usr/bin/env bash
# The cloud service on a replicated PostgreSQL cluster, on loopback only:
#   three etcd members (the consensus store), three PostgreSQL 15 members under Patroni
#   (leader election and failover, synchronous replication: a commit is acknowledged once it is
#   on two members), HAProxy in front of the leader (Patroni's REST checks) and in front of
#   N velmora-cloud processes (their readiness route).
#
#   tools/cloud-cluster.sh up     [--dir DIR] [--build DIR] [--base-port N] [--services N] [-- service options]
#   tools/cloud-cluster.sh down   [--dir DIR]
#   tools/cloud-cluster.sh status [--dir DIR]
#
# Defaults: state in /tmp/velmora-cloud-cluster, build directory ./build, ports from 26400 (below the ephemeral range, so no connection's own port takes one of them)
# (base+0..2 etcd clients, +3..5 etcd peers, +10..12 PostgreSQL, +20..22 Patroni REST,
# +30 HAProxy's PostgreSQL front, +31 HAProxy's service front, +32 HAProxy's statistics,
# +40.. the service processes), 2 service processes. Every process up starts is recorded in
# DIR/run/NAME.pid with its start time; down stops exactly those (and the PostgreSQL servers of
# DIR's own data directories), nothing else. Passwords are made at the first up, kept in DIR
# (mode 0600), and never put on a command line.
set -euo pipefail
cd "$(dirname "$0")/.."
repo=$(pwd)
cmd=${1:-}
[ $# -gt 0 ] && shift
dir=/tmp/velmora-cloud-cluster build=build base=26400 services=2
while [ $# -gt 0 ]; do
  case "$1" in
    --dir) dir=$2; shift 2 ;;
    --build) build=$2; shift 2 ;;
    --base-port) base=$2; shift 2 ;;
    --services) services=$2; shift 2 ;;
    --) shift; break ;;
    *) echo "cloud-cluster.sh: unknown argument $1" >&2; exit 2 ;;
  esac
done
case "$base" in ''|*[!0-9]*) echo "cloud-cluster.sh: --base-port needs a number" >&2; exit 2 ;; esac
case "$services" in ''|*[!0-9]*|0) echo "cloud-cluster.sh: --services needs a number from 1" >&2; exit 2 ;; esac
[ "$base" -ge 1024 ] && [ $((base + 40 + services)) -le 65535 ] || { echo "cloud-cluster.sh: ports out of range" >&2; exit 2; }
case "$dir" in /*) ;; *) dir="$repo/$dir" ;; esac
# down and status work on the ports up chose.
if [ "$cmd" != up ] && [ -f "$dir/ports.env" ]; then
  base=$(sed -n 's/^BASE=\([0-9]*\)$/\1/p' "$dir/ports.env")
  services=$(sed -n 's/^SERVICES=\([0-9]*\)$/\1/p' "$dir/ports.env")
fi
case "$build" in /*) ;; *) build="$repo/$build" ;; esac
run="$dir/run"

etcd_client() { echo $((base + $1 - 1)); }
etcd_peer() { echo $((base + 3 + $1 - 1)); }
pg_port() { echo $((base + 10 + $1 - 1)); }
rest_port() { echo $((base + 20 + $1 - 1)); }
pg_front=$((base + 30)) http_front=$((base + 31)) stats_port=$((base + 32))
service_port() { echo $((base + 40 + $1 - 1)); }

# A recorded process is ours while its pid has the start time recorded with it.
start_time() { awk '{print $22}' "/proc/$1/stat" 2>/dev/null || true; }
alive() {  # alive NAME
  local f="$run/$1.pid" pid t
  [ -f "$f" ] || return 1
  read -r pid t <"$f" || return 1
  [ -n "$pid" ] && [ "$(start_time "$pid")" = "$t" ]
}
pid_of() { local pid t; read -r pid t <"$run/$1.pid"; echo "$pid"; }
record() { echo "$2 $(start_time "$2")" >"$run/$1.pid"; }
stop_one() {  # stop_one NAME [SECONDS]: TERM, then KILL after the wait
  local name=$1 wait=${2:-10} pid i
  alive "$name" || { rm -f "$run/$name.pid"; return 0; }
  pid=$(pid_of "$name")
  kill -CONT "$pid" 2>/dev/null || true
  kill -TERM "$pid" 2>/dev/null || true
  for ((i = 0; i < wait * 10; i++)); do alive "$name" || break; sleep 0.1; done
  if alive "$name"; then kill -KILL "$pid" 2>/dev/null || true; fi
  for ((i = 0; i < 50; i++)); do alive "$name" || break; sleep 0.1; done
  rm -f "$run/$name.pid"
}
# PostgreSQL refuses to run as root: its programs (and Patroni, which runs them) then run as
# the package's postgres user.
as_pg=()
[ "$(id -u)" -eq 0 ] && as_pg=(setpriv --reuid=postgres --regid=postgres --init-groups --)
launch() {  # launch NAME LOG COMMAND...: in its own session, recorded
  local name=$1 log=$2; shift 2
  ( cd /; exec setsid "$@" </dev/null >>"$log" 2>&1 ) &
  record "$name" $!
}
port_busy() { (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null; }
wait_for() {  # wait_for SECONDS WHAT COMMAND...
  local secs=$1 what=$2 i; shift 2
  for ((i = 0; i < secs * 10; i++)); do "$@" && return 0; sleep 0.1; done
  echo "cloud-cluster.sh: $what did not come up within ${secs} s (logs in $dir/log)" >&2
  return 1
}
http_status() { curl -s -o /dev/null -m 2 -w '%{http_code}' "$1" 2>/dev/null || true; }
leader_rest() { local i; for i in 1 2 3; do [ "$(http_status "http://127.0.0.1:$(rest_port "$i")/primary")" = 200 ] && { echo "$i"; return 0; }; done; return 1; }

sync_rest() { local i; for i in 1 2 3; do [ "$(http_status "http://127.0.0.1:$(rest_port "$i")/sync")" = 200 ] && return 0; done; return 1; }

pg_bin=$(ls -d /usr/lib/postgresql/15/bin 2>/dev/null || true)

do_down() {
  [ -d "$run" ] || { echo "cloud-cluster.sh: nothing runs from $dir"; return 0; }
  local i name f pid
  for f in "$run"/service*.pid; do [ -e "$f" ] && stop_one "$(basename "$f" .pid)" 10; done
  stop_one haproxy 5
  # The three Patroni members stop together (each stops its PostgreSQL first).
  for i in 1 2 3; do alive "patroni$i" && kill -TERM "$(pid_of "patroni$i")" 2>/dev/null || true; done
  for i in 1 2 3; do stop_one "patroni$i" 20; done
  # A PostgreSQL whose Patroni was killed keeps running: stop the servers of our own data
  # directories (the postmaster's pid file names them) as well.
  for i in 1 2 3; do
    f="$dir/pg$i/data/postmaster.pid"
    [ -f "$f" ] || continue
    pid=$(head -1 "$f")
    if [ -n "$pid" ] && [ "$(readlink "/proc/$pid/cwd" 2>/dev/null)" = "$dir/pg$i/data" ]; then
      kill -CONT "$pid" 2>/dev/null || true
      kill -QUIT "$pid" 2>/dev/null || true
      for ((n = 0; n < 100; n++)); do [ -d "/proc/$pid" ] || break; sleep 0.1; done
      [ -d "/proc/$pid" ] && kill -KILL "$pid" 2>/dev/null || true
    fi
  done
  for i in 1 2 3; do stop_one "etcd$i" 10; done
  echo "cloud-cluster.sh: stopped what ran from $dir"
}

do_status() {
  local i name state
  [ -d "$run" ] || { echo "nothing runs from $dir"; return 3; }
  for f in "$run"/*.pid; do
    [ -e "$f" ] || continue
    name=$(basename "$f" .pid)
    if alive "$name"; then state="running (pid $(pid_of "$name"))"; else state="not running"; fi
    printf '%-10s %s\n' "$name" "$state"
  done
  for i in 1 2 3; do
    printf 'pg%d       127.0.0.1:%d  %s\n' "$i" "$(pg_port "$i")" \
      "$(curl -s -m 2 "http://127.0.0.1:$(rest_port "$i")/patroni" 2>/dev/null | python3 -c 'import json,sys
try: d=json.load(sys.stdin); print(d.get("role","?"), d.get("state","?"))
except Exception: print("no answer")')"
  done
  echo "leader via HAProxy: 127.0.0.1:$pg_front; service via HAProxy: http://127.0.0.1:$http_front"
  echo "service health: $(curl -s -m 3 "http://127.0.0.1:$http_front/v1/health" 2>/dev/null || echo 'no answer')"
}

do_up() {
  [ -n "$pg_bin" ] || { echo "cloud-cluster.sh: PostgreSQL 15 is not installed (bash tools/install-deps.sh)" >&2; exit 1; }
  local p
  for p in patroni etcd haproxy curl setsid python3; do
    command -v "$p" >/dev/null || { echo "cloud-cluster.sh: $p is not installed (bash tools/cluster-deps.sh)" >&2; exit 1; }
  done
  local service="$build/velmora-cloud"
  [ -x "$service" ] || { echo "cloud-cluster.sh: no $service; build first (cmake --build $(basename "$build") --target velmora-cloud)" >&2; exit 1; }
  if [ -d "$run" ] && ls "$run"/*.pid >/dev/null 2>&1; then
    for f in "$run"/*.pid; do
      alive "$(basename "$f" .pid)" && { echo "cloud-cluster.sh: $dir is already up (down first)" >&2; exit 1; }
    done
  fi
  local ports=() i
  for i in 1 2 3; do ports+=("$(etcd_client "$i")" "$(etcd_peer "$i")" "$(pg_port "$i")" "$(rest_port "$i")"); done
  ports+=("$pg_front" "$http_front" "$stats_port")
  for ((i = 1; i <= services; i++)); do ports+=("$(service_port "$i")"); done
  for p in "${ports[@]}"; do
    port_busy "$p" && { echo "cloud-cluster.sh: port $p on 127.0.0.1 is in use (choose another --base-port)" >&2; exit 1; }
  done

  mkdir -p "$dir" "$run" "$dir/log"
  chmod 755 "$dir"
  printf 'BASE=%s\nSERVICES=%s\n' "$base" "$services" >"$dir/ports.env"
  # Passwords made once, for this cluster only.
  umask 077
  [ -f "$dir/secrets.env" ] || printf 'SUPERUSER_PASSWORD=%s\nREPLICATION_PASSWORD=%s\n' \
    "$(openssl rand -hex 24)" "$(openssl rand -hex 24)" >"$dir/secrets.env"
  . "$dir/secrets.env"
  # The service's (and the tools') password file: libpq reads it through PGPASSFILE.
  printf '127.0.0.1:*:*:velmora:%s\n' "$SUPERUSER_PASSWORD" >"$dir/pgpass"
  umask 022
  chmod 700 "$dir/log"  # written by this script's redirections, for every process

  local cluster="" token
  for i in 1 2 3; do cluster+="${cluster:+,}e$i=http://127.0.0.1:$(etcd_peer "$i")"; done
  token=$(cat "$dir/etcd-token" 2>/dev/null || { openssl rand -hex 8 | tee "$dir/etcd-token"; })
  for i in 1 2 3; do
    local state=new
    [ -d "$dir/etcd$i/member" ] && state=existing
    mkdir -p "$dir/etcd$i"
    chmod 700 "$dir/etcd$i"
    launch "etcd$i" "$dir/log/etcd$i.log" etcd --name "e$i" --data-dir "$dir/etcd$i" \
      --listen-client-urls "http://127.0.0.1:$(etcd_client "$i")" --advertise-client-urls "http://127.0.0.1:$(etcd_client "$i")" \
      --listen-peer-urls "http://127.0.0.1:$(etcd_peer "$i")" --initial-advertise-peer-urls "http://127.0.0.1:$(etcd_peer "$i")" \
      --initial-cluster "$cluster" --initial-cluster-token "velmora-$token" --initial-cluster-state "$state" \
      --heartbeat-interval 100 --election-timeout 1000 --listen-metrics-urls ""
  done
  for i in 1 2 3; do
    wait_for 30 "etcd member $i" bash -c "curl -sf -m 1 http://127.0.0.1:$(etcd_client "$i")/health | grep -q true"
  done

  local hosts=""
  for i in 1 2 3; do hosts+="${hosts:+,}127.0.0.1:$(etcd_client "$i")"; done
  for i in 1 2 3; do
    local m="$dir/pg$i"
    mkdir -p "$m"
    [ "$(id -u)" -eq 0 ] && chown postgres: "$m"
    chmod 700 "$m"
    umask 077
    # Loopback timings: the leader's key lives 7 s and is renewed every second, so a lost leader
    # is replaced within about 7 s; etcd requests are given up after 3 s (Patroni needs
    # loop_wait + 2 * retry_timeout <= ttl; with 2 s the fault test failed on a machine loaded
    # past its cores). PostgreSQL's wal_retrieve_retry_interval stays at its 5 s: a standby that
    # comes back sooner lets a member that promotes itself and loses the lock again a moment
    # later acknowledge commits that the old leader, taking the lock back, then loses (seen once
    # in the fault test at 500 ms); at 5 s such a member has no synchronous standby yet.
    cat >"$m/patroni.yml" <<EOF
scope: velmora
name: pg$i
log:
  level: INFO
restapi:
  listen: 127.0.0.1:$(rest_port "$i")
  connect_address: 127.0.0.1:$(rest_port "$i")
etcd3:
  hosts: $hosts
  protocol: http
bootstrap:
  dcs:
    ttl: 7
    loop_wait: 1
    retry_timeout: 3
    maximum_lag_on_failover: 1048576
    synchronous_mode: true
    # Without a synchronous standby the leader waits instead of acknowledging commits alone.
    synchronous_mode_strict: true
    postgresql:
      use_pg_rewind: true
      use_slots: true
      parameters:
        wal_level: replica
        hot_standby: "on"
        max_connections: 200
        max_wal_senders: 10
        max_replication_slots: 10
        wal_log_hints: "on"
        password_encryption: scram-sha-256
  initdb:
    - encoding: UTF8
    - no-locale
    - auth-local: peer
    - auth-host: scram-sha-256
postgresql:
  listen: 127.0.0.1:$(pg_port "$i")
  connect_address: 127.0.0.1:$(pg_port "$i")
  data_dir: $m/data
  bin_dir: $pg_bin
  pgpass: $m/pgpass
  authentication:
    superuser:
      username: velmora
      password: $SUPERUSER_PASSWORD
    replication:
      username: replicator
      password: $REPLICATION_PASSWORD
  parameters:
    unix_socket_directories: $m
  pg_hba:
    - local all all peer
    - host all all 127.0.0.1/32 scram-sha-256
    - host replication replicator 127.0.0.1/32 scram-sha-256
EOF
    umask 022
    [ "$(id -u)" -eq 0 ] && chown postgres: "$m/patroni.yml"
    launch "patroni$i" "$dir/log/patroni$i.log" "${as_pg[@]}" env -u PGPASSFILE HOME="$m" patroni "$m/patroni.yml"
  done
  wait_for 120 "a PostgreSQL leader" leader_rest >/dev/null
  wait_for 120 "a synchronous standby" sync_rest

  cat >"$dir/haproxy.cfg" <<EOF
global
  maxconn 4000
defaults
  timeout connect 2s
  timeout client 60s
  timeout server 60s
  timeout check 2s
  retries 3
listen stats
  mode http
  bind 127.0.0.1:$stats_port
  stats enable
  stats uri /
# The current leader only: Patroni answers 200 to /primary on the member that holds the lock.
listen postgres
  mode tcp
  bind 127.0.0.1:$pg_front
  option httpchk OPTIONS /primary
  http-check expect status 200
  default-server inter 250ms fall 2 rise 1 on-marked-down shutdown-sessions
$(for i in 1 2 3; do echo "  server pg$i 127.0.0.1:$(pg_port "$i") maxconn 180 check port $(rest_port "$i")"; done)
# The service processes: each answers its readiness route 200 while it can take requests.
frontend cloud
  mode http
  bind 127.0.0.1:$http_front
  option forwardfor
  # The metrics are for the scraper, which asks each process on its own port.
  http-request deny deny_status 404 if { path /metrics }
  default_backend services
backend services
  mode http
  balance roundrobin
  option httpchk GET /v1/ready
  http-check expect status 200
  option redispatch
  retry-on conn-failure
  default-server inter 500ms fall 2 rise 1
$(for ((i = 1; i <= services; i++)); do echo "  server s$i 127.0.0.1:$(service_port "$i") check"; done)
EOF
  haproxy -c -q -f "$dir/haproxy.cfg" >/dev/null || { echo "cloud-cluster.sh: the HAProxy configuration is refused" >&2; exit 1; }
  launch haproxy "$dir/log/haproxy.log" haproxy -db -f "$dir/haproxy.cfg"
  wait_for 30 "HAProxy" port_busy "$pg_front"

  wait_for 60 "the leader through HAProxy" bash -c "PGPASSFILE='$dir/pgpass' '$pg_bin/psql' -X -At -h 127.0.0.1 -p $pg_front \
    -U velmora -d postgres -c 'SELECT NOT pg_is_in_recovery()' 2>/dev/null | grep -q t"
  for ((i = 1; i <= services; i++)); do
    launch "service$i" "$dir/log/service$i.log" env PGPASSFILE="$dir/pgpass" "$service" \
      --db "host=127.0.0.1 port=$pg_front user=velmora dbname=postgres connect_timeout=2" \
      --listen 127.0.0.1 --port "$(service_port "$i")" --connections-per-address 0 --trusted-proxy 127.0.0.1 \
      --metrics on "$@"
  done
  for ((i = 1; i <= services; i++)); do
    wait_for 60 "service process $i" bash -c "[ \"\$(curl -s -o /dev/null -m 2 -w '%{http_code}' http://127.0.0.1:$(service_port "$i")/v1/ready)\" = 200 ]"
  done
  wait_for 30 "the service through HAProxy" bash -c "[ \"\$(curl -s -o /dev/null -m 2 -w '%{http_code}' http://127.0.0.1:$http_front/v1/ready)\" = 200 ]"
  echo "cloud-cluster.sh: up in $dir"
  echo "  service:   http://127.0.0.1:$http_front   (velmora --cloud http://127.0.0.1:$http_front)"
  echo "  leader:    127.0.0.1:$pg_front (PGPASSFILE=$dir/pgpass psql -h 127.0.0.1 -p $pg_front -U velmora postgres)"
  echo "  HAProxy:   http://127.0.0.1:$stats_port"
}

case "$cmd" in
  up) do_up "$@" ;;
  down) do_down ;;
  status) do_status ;;
  *) echo "usage: tools/cloud-cluster.sh up|down|status [--dir DIR] [--build DIR] [--base-port N] [--services N] [-- service options]" >&2; exit 2 ;;
esac
