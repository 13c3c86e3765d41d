#!/usr/bin/env bash
# Puts on this machine what tools/cloud-cluster.sh (and the cluster test, CloudClusterTest) runs:
# Patroni with its etcd client, the etcd server and client, HAProxy (PostgreSQL 15 and curl come
# with tools/install-deps.sh). Idempotent. The packages' own system services (an etcd on 2379, an
# HAProxy) are stopped and disabled where systemd runs: the cluster starts its own processes
# on ports of its own.
set -euo pipefail
PACKAGES=(patroni python3-etcd etcd-server etcd-client haproxy curl)
SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
missing=()
for p in "${PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0
echo "installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -q
$SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"
if [ -d /run/systemd/system ]; then
  for unit in etcd haproxy patroni; do
    $SUDO systemctl disable --now "$unit" >/dev/null 2>&1 || true
  done
fi
