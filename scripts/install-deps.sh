#!/usr/bin/env bash
# Installs everything the build, the tests and the benchmarks need (Debian packages only).
set -euo pipefail
pkgs=(cmake ninja-build g++ pkg-config qt6-base-dev qt6-base-dev-tools qt6-svg-dev
      libqcustomplot-dev libhidapi-dev libgl1-mesa-dev libgtest-dev
      xvfb xauth poppler-utils fonts-dejavu-core
      help2man dpkg-dev file lintian desktop-file-utils appstream shared-mime-info man-db
      clang libclang-rt-14-dev clang-format
      qt6-httpserver-dev qt6-websockets-dev libmosquitto-dev libsystemd-dev prometheus mosquitto mosquitto-clients wrk jq
      tzdata python3-pandas python3-matplotlib miller) # the last three: the command line benchmark
# The archive: SQLite's library (the program); the sqlite3 shell beside it in the benchmark,
# and Qt SQL's SQLite driver it was measured against (bench_archive_drivers); pandas is above.
pkgs+=(libsqlite3-dev sqlite3 libqt6sql6-sqlite)
missing=()
for p in "${pkgs[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
    SUDO=""
    [ "$(id -u)" -ne 0 ] && SUDO=sudo
    $SUDO apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq "${missing[@]}"
fi
