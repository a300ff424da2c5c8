#!/usr/bin/env bash
# Builds the whole suite with clang under AddressSanitizer and UndefinedBehaviorSanitizer into
# ./build-asan and runs it headless. Any sanitizer report fails the test that hit it.
# Extra arguments go to ctest (for example: scripts/sanitize.sh -R test_chart_files).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh --tests
flags="-fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer"
CC=clang CXX=clang++ cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_CXX_FLAGS="$flags" -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address,undefined" \
    -DCMAKE_SHARED_LINKER_FLAGS="-fsanitize=address,undefined" -DQ7320_BENCH=OFF >/dev/null
cmake --build build-asan -j"$(nproc)"
cd build-asan
export ASAN_OPTIONS="detect_leaks=1:halt_on_error=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
if QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j"$(nproc)" "$@"; then
    exit 0
fi
# LeakSanitizer's own tracer sometimes crashes at a process's exit, after every test in it has
# passed ("Tracer caught signal 11"): a fault of the sanitizer runtime, not of the program. A test
# that failed that way and in no other way runs once more; any other failure stands.
failed=()
mapfile -t failed < <(cut -d: -f2 Testing/Temporary/LastTestsFailed.log)
for name in "${failed[@]}"; do
    output=$(awk -v name="$name" '
        $0 ~ "^[0-9]+/[0-9]+ Test: " name "$" { on = 1; next }
        on && /^[0-9]+\/[0-9]+ Testing: / { on = 0 }
        on' Testing/Temporary/LastTest.log)
    if ! grep -q "Tracer caught signal" <<<"$output" ||
        grep -qE "ERROR: (AddressSanitizer|LeakSanitizer): |runtime error:|\[  FAILED  \]" <<<"$output"; then
        echo "sanitize: $name failed on its own account; not run again" >&2
        exit 1
    fi
done
echo "sanitize: ${failed[*]} failed only by LeakSanitizer's tracer crashing at exit; once more" >&2
QT_QPA_PLATFORM=offscreen ctest --output-on-failure --rerun-failed
