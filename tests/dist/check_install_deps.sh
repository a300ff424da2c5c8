#!/usr/bin/env bash
# scripts/install-deps.sh, run against stand-ins of the system's tools and folders: the program's
# packages alone by default, packaging's besides with --package and the tests' with --tests, no
# recommended packages, no service started while installing (policy-rc.d), and the boot
# services the test servers' packages enable left disabled.
#   check_install_deps.sh SCRIPT
set -uo pipefail
script=$1
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

program=$("$script" --list)
tests=$("$script" --list --tests)
for p in cmake g++ qt6-base-dev libqcustomplot-dev libhidapi-dev libmosquitto-dev libsystemd-dev; do
    grep -qx "$p" <<<"$program" || fail "the program's packages lack $p"
done
for p in prometheus mosquitto clang lintian libgtest-dev xvfb wrk python3-pandas; do
    grep -qx "$p" <<<"$program" && fail "the program's packages hold $p, which only tests need"
    grep -qx "$p" <<<"$tests" || fail "the tests' packages lack $p"
done
[ -z "$(comm -23 <(sort <<<"$program") <(sort <<<"$tests"))" ] ||
    fail "--tests leaves out some of the program's packages"
# The package's build: the program's packages, and what packaging needs, no test's.
package=$("$script" --list --package)
for p in help2man dpkg-dev file; do
    grep -qx "$p" <<<"$program" && fail "the program's packages hold $p, which only packaging needs"
    grep -qx "$p" <<<"$package" || fail "the package's build lacks $p"
    grep -qx "$p" <<<"$tests" || fail "the tests' packages lack $p (the package checks need it)"
done
for p in libgtest-dev lintian prometheus; do
    grep -qx "$p" <<<"$package" && fail "the package's build installs $p, which only tests need"
done
[ -z "$(comm -23 <(sort <<<"$program") <(sort <<<"$package"))" ] ||
    fail "--package leaves out some of the program's packages"

# Stand-ins: nothing is installed yet; apt-get notes how it was called and, as the test servers'
# packages do, enables their boot services.
tools=$work/tools
mkdir -p "$tools"
cat >"$tools/dpkg-query" <<'STUB'
#!/bin/sh
exit 1
STUB
cat >"$tools/id" <<'STUB'
#!/bin/sh
echo 0
STUB
cat >"$tools/apt-get" <<'STUB'
#!/bin/sh
[ "$1" = update ] && exit 0
policy=absent
[ -x "$Q7320_INSTALL_ROOT/usr/sbin/policy-rc.d" ] && policy=$("$Q7320_INSTALL_ROOT/usr/sbin/policy-rc.d"; echo $?)
echo "policy-rc.d:$policy $*" >>"$Q7320_INSTALL_ROOT/apt.log"
wants=$Q7320_INSTALL_ROOT/etc/systemd/system/multi-user.target.wants
for unit in prometheus prometheus-node-exporter mosquitto; do
    case " $* " in *" $unit "* | *" prometheus "*)
        ln -sf /lib/systemd/system/$unit.service "$wants/$unit.service" ;;
    esac
done
STUB
cat >"$tools/systemctl" <<'STUB'
#!/bin/sh
echo "$*" >>"$Q7320_INSTALL_ROOT/systemctl.log"
STUB
chmod +x "$tools"/*

run() { # ROOT ARGS...
    local root=$1
    shift
    mkdir -p "$root/usr/sbin" "$root/etc/systemd/system/multi-user.target.wants"
    PATH="$tools:$PATH" Q7320_INSTALL_ROOT=$root "$script" "$@" >"$root/out" 2>&1 ||
        fail "install-deps.sh $* failed: $(cat "$root/out")"
}

run "$work/program"
log=$(cat "$work/program/apt.log" 2>/dev/null)
[[ $log == *"install -y -qq --no-install-recommends "* ]] || fail "no --no-install-recommends: $log"
for p in $program; do [[ " $log " == *" $p "* ]] || fail "program: $p not installed"; done
[[ " $log " == *" prometheus "* ]] && fail "program: prometheus installed"
[ -e "$work/program/systemctl.log" ] && fail "program: services touched"

run "$work/tests" --tests
log=$(cat "$work/tests/apt.log" 2>/dev/null)
[[ $log == "policy-rc.d:101 "* ]] || fail "tests: apt-get ran without policy-rc.d saying no: $log"
[[ " $log " == *" prometheus "* && " $log " == *" mosquitto "* ]] || fail "tests: servers missing"
[ -e "$work/tests/usr/sbin/policy-rc.d" ] && fail "tests: policy-rc.d left behind"
left=$(ls "$work/tests/etc/systemd/system/multi-user.target.wants")
[ -z "$left" ] || fail "tests: boot services left enabled: $left"
for unit in prometheus prometheus-node-exporter mosquitto; do
    grep -qx -- "--root=$work/tests disable --quiet $unit.service" "$work/tests/systemctl.log" \
        2>/dev/null || fail "tests: systemctl was not asked to disable $unit.service"
done

# A policy-rc.d of the machine's own stays as it was.
mkdir -p "$work/own/usr/sbin"
printf '#!/bin/sh\nexit 0\n' >"$work/own/usr/sbin/policy-rc.d"
chmod +x "$work/own/usr/sbin/policy-rc.d"
run "$work/own" --tests
[ "$(cat "$work/own/usr/sbin/policy-rc.d")" = $'#!/bin/sh\nexit 0' ] || fail "own policy-rc.d changed"

[ "$failures" -eq 0 ] || exit 1
echo "install-deps checked"
