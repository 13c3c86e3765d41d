#!/usr/bin/env bash
# Puts every Debian package the project needs on this machine (idempotent).
set -euo pipefail
PACKAGES=(
  build-essential cmake ninja-build pkg-config clang
  libsdl2-dev libsdl2-image-dev libsdl2-ttf-dev libsdl2-mixer-dev libx11-dev
  nlohmann-json3-dev libsqlite3-dev sqlite3
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  libnotify-dev libnotify-bin dbus-daemon
  fonts-dejavu-core libfontconfig-dev
  locales
  xvfb xdotool x11-utils
  librsvg2-bin desktop-file-utils appstream lintian man-db
  postgresql libpq-dev libcpp-httplib-dev libssl-dev openssl
  gnuplot-nox
  chromium
)
SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
missing=()
for p in "${PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -q
  $SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"
fi
# A locale with a decimal comma, so the test that numbers are written with a full stop whatever
# the locale really runs.
if ! locale -a 2>/dev/null | grep -qi '^de_DE\.utf-\?8$'; then
  $SUDO localedef -i de_DE -f UTF-8 de_DE.UTF-8
fi
# The replicated cluster's programs (Patroni, etcd, HAProxy) for tools/cloud-cluster.sh and its
# test; VELMORA_NO_CLUSTER_DEPS=1 leaves them out (the cluster test then says it is skipped).
if [ "${VELMORA_NO_CLUSTER_DEPS:-0}" != 1 ]; then
  bash "$(dirname "$0")/cluster-deps.sh"
fi
# The web build's toolchain and libraries (tools/web-deps.sh, once); VELMORA_NO_WEB_DEPS=1 leaves them out.
if [ "${VELMORA_NO_WEB_DEPS:-0}" != 1 ]; then bash "$(dirname "$0")/web-deps.sh"; fi
