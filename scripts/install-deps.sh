#!/bin/sh
# Installs every Debian package the build, the tests and the benchmarks need.
# Idempotent: when everything is present it only queries dpkg and returns.
set -eu

PACKAGES="
build-essential
cmake
ninja-build
pkg-config
ccache
clang-format
python3
sqlite3
openssl
libboost-dev
nlohmann-json3-dev
libsqlite3-dev
libssl-dev
libcrypt-dev
libgtest-dev
libgmock-dev
libbenchmark-dev
"

missing=""
for p in $PACKAGES; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing="$missing $p"
  fi
done

if [ -z "$missing" ]; then
  exit 0
fi

echo "installing:$missing"
SUDO=""
if [ "$(id -u)" != "0" ]; then
  SUDO="sudo"
fi
$SUDO apt-get update -qq
# shellcheck disable=SC2086
DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends $missing
