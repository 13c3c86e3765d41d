#!/usr/bin/env bash
# Starts a private PostgreSQL and the velmora-cloud service on loopback for development; both
# stop on Ctrl-C. Then: velmora cloud register --server http://127.0.0.1:PORT, velmora --cloud ...
#
#   tools/cloud-dev.sh [--build DIR] [--dir DIR] [--port N] [--pg-port N] [-- service options]
# Defaults: build directory ./build, state in /tmp/velmora-cloud-dev (kept between runs),
# service on 127.0.0.1:8080, PostgreSQL on 127.0.0.1:55432.
set -euo pipefail
cd "$(dirname "$0")/.."
build=build dir=/tmp/velmora-cloud-dev port=8080 pgport=55432
while [ $# -gt 0 ]; do
  case "$1" in
    --build) build=$2; shift 2 ;;
    --dir) dir=$2; shift 2 ;;
    --port) port=$2; shift 2 ;;
    --pg-port) pgport=$2; shift 2 ;;
    --) shift; break ;;
    *) echo "cloud-dev.sh: unknown argument $1" >&2; exit 2 ;;
  esac
done
service="$build/velmora-cloud"
[ -x "$service" ] || { echo "cloud-dev.sh: no $service; build first (cmake --build $build --target velmora-cloud)" >&2; exit 1; }
bin=$(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V | tail -1)
[ -n "$bin" ] || { echo "cloud-dev.sh: PostgreSQL is not installed (bash tools/install-deps.sh)" >&2; exit 1; }

# PostgreSQL refuses to run as root: then its programs run as the package's postgres user.
as_owner() { if [ "$(id -u)" -eq 0 ]; then runuser -u postgres -- "$@"; else "$@"; fi; }
mkdir -p "$dir"
if [ "$(id -u)" -eq 0 ]; then chown postgres: "$dir"; fi
chmod 700 "$dir"
cd /  # PostgreSQL's programs look at their working directory, which the postgres user may not enter
if [ ! -f "$dir/data/PG_VERSION" ]; then
  as_owner "$bin/initdb" -D "$dir/data" -A trust -U velmora -E UTF8 --no-locale >/dev/null
fi
as_owner "$bin/pg_ctl" -D "$dir/data" -l "$dir/postgres.log" -w \
  -o "-p $pgport -k $dir -c listen_addresses=127.0.0.1" start >/dev/null
trap 'as_owner "$bin/pg_ctl" -D "$dir/data" -m fast -w stop >/dev/null' EXIT
conninfo="host=127.0.0.1 port=$pgport user=velmora dbname=postgres"
echo "PostgreSQL on 127.0.0.1:$pgport (data in $dir/data); service on http://127.0.0.1:$port"
cd "$OLDPWD"
"$service" --db "$conninfo" --listen 127.0.0.1 --port "$port" "$@"
