#!/usr/bin/env bash
# Configures and builds into ./build (Release with debug info):
#   scripts/build.sh              everything: the program, the tests and the benchmarks
#   scripts/build.sh --program    the program alone (q7320 and the programs beside it)
# Further arguments go to CMake's configure step.
set -euo pipefail
cd "$(dirname "$0")/.."
if [ "${1:-}" = "--program" ]; then
    shift
    cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQ7320_TESTS=OFF \
        -DQ7320_BENCH=OFF "$@" >/dev/null
    cmake --build build -j"$(nproc)" --target q7320
else
    cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQ7320_TESTS=ON \
        -DQ7320_BENCH=ON "$@" >/dev/null
    cmake --build build -j"$(nproc)"
fi
