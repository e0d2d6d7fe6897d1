#!/bin/sh
# Installs, with apt-get, the Debian packages that building and testing need and that this
# machine lacks. Used by .ci/run and by `make deps` (which `make test` runs first).
set -eu
need=""
# pkg-config, dpkg-dev (dpkg-shlibdeps) and file: the consumer and Debian-package tests.
for pkg in cmake g++ make libgtest-dev libedit-dev python3 python3-dbfread python3-dbf \
    pkg-config dpkg-dev file; do
  dpkg -s "$pkg" >/dev/null 2>&1 || need="$need $pkg"
done
[ -z "$need" ] && exit 0
if [ "$(id -u)" != 0 ]; then
  echo "missing packages:$need (run as root, or install them with apt-get)" >&2
  exit 1
fi
export DEBIAN_FRONTEND=noninteractive
apt-get update -q || true
apt-get install -y -q $need
