#!/usr/bin/env bash
# Installs from Debian's packages what is missing:
#   scripts/install-deps.sh            what building and running the program needs
#   scripts/install-deps.sh --tests    that, and what the tests, benchmarks, fuzzing and the
#                                      package checks need
#   scripts/install-deps.sh --list [--tests]   prints the packages instead
# Recommended packages are left out. The servers the tests start themselves (Prometheus,
# Mosquitto) come with boot services in their packages: they are installed without being
# started, and those services are left disabled and stopped, so that nothing listens on the
# machine but what the tests start on the loopback interface and stop again.
# (Q7320_INSTALL_ROOT, empty here, puts the system folders the script touches under another
# root for the script's own check, tests/dist/check_install_deps.sh.)
set -euo pipefail
root=${Q7320_INSTALL_ROOT:-}

program_pkgs=(cmake ninja-build g++ pkg-config qt6-base-dev qt6-base-dev-tools qt6-svg-dev
              libqcustomplot-dev libhidapi-dev libgl1-mesa-dev
              libmosquitto-dev libsystemd-dev libsqlite3-dev
              libssl-dev # the archive's SHA-256 of each import, with the processor's SHA instructions
              libcrypt-dev zlib1g-dev # serve: htpasswd's password hashes, gzip answers
              fonts-dejavu-core
              libjs-dygraphs) # serve's history page draws its charts with it
test_pkgs=(libgtest-dev xvfb xauth poppler-utils
           help2man dpkg-dev file lintian desktop-file-utils appstream shared-mime-info man-db
           systemd clang libclang-rt-14-dev clang-format
           prometheus mosquitto mosquitto-clients wrk jq
           tzdata python3-pandas python3-matplotlib miller) # the last three: the command line benchmark
# The archive benchmark: the sqlite3 shell beside the program, and Qt SQL's SQLite driver it was
# measured against (bench_archive_drivers); pandas is above.
test_pkgs+=(sqlite3 libqt6sql6-sqlite)
# The history page in a real browser: headless Chromium driven by Selenium.
test_pkgs+=(chromium chromium-driver python3-selenium)
# The boot services that the packages above enable; the tests run these servers themselves.
test_services=(prometheus.service prometheus-node-exporter.service mosquitto.service)

tests=false list=false
for arg in "$@"; do
    case $arg in
    --tests) tests=true ;;
    --list) list=true ;;
    *) echo "usage: $0 [--tests] [--list]" >&2; exit 2 ;;
    esac
done
pkgs=("${program_pkgs[@]}")
$tests && pkgs+=("${test_pkgs[@]}")
if $list; then
    printf '%s\n' "${pkgs[@]}"
    exit 0
fi

SUDO=""
[ "$(id -u)" -ne 0 ] && SUDO=sudo

missing=()
for p in "${pkgs[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
    # While installing, no package starts a service (invoke-rc.d asks policy-rc.d; 101: no).
    policy=$root/usr/sbin/policy-rc.d
    own_policy=false
    if [ ! -e "$policy" ]; then
        printf '#!/bin/sh\nexit 101\n' | $SUDO tee "$policy" >/dev/null
        $SUDO chmod 755 "$policy"
        own_policy=true
        trap '$own_policy && $SUDO rm -f "$policy"' EXIT
    fi
    $SUDO apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends \
        "${missing[@]}"
fi

if $tests; then
    for unit in "${test_services[@]}"; do
        # Enabled means a link in some .wants folder. Without the links the package's own
        # upgrades leave it disabled too (deb-systemd-helper's was-enabled is then false).
        if compgen -G "$root/etc/systemd/system/*.wants/$unit" >/dev/null; then
            if command -v systemctl >/dev/null; then
                $SUDO systemctl --root="${root:-/}" disable --quiet "$unit" >/dev/null 2>&1 || true
            fi
            $SUDO rm -f "$root"/etc/systemd/system/*.wants/"$unit"
            echo "install-deps: $unit disabled (the tests start their own server)"
        fi
        if [ -d "$root/run/systemd/system" ] && systemctl is-active --quiet "$unit" 2>/dev/null; then
            $SUDO systemctl stop "$unit"
            echo "install-deps: $unit stopped (the tests start their own server)"
        fi
    done
fi
