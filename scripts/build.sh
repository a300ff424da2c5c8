#!/usr/bin/env bash
# Configures and builds into ./build (Release with debug info):
#   scripts/build.sh              everything: the program, the tests and the benchmarks
#   scripts/build.sh --program    the program alone (q7320 and the programs beside it)
#   scripts/build.sh --package    the Debian package (build/q7320_VERSION_ARCH.deb): what it
#                                 holds, without tests or benchmarks (scripts/install-deps.sh
#                                 --package installs what that needs)
# Further arguments go to CMake's configure step.
set -euo pipefail
cd "$(dirname "$0")/.."
if [ "${1:-}" = "--package" ]; then
    shift
    cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQ7320_TESTS=OFF \
        -DQ7320_BENCH=OFF -DQ7320_PACKAGE=ON "$@" >/dev/null
    cmake --build build -j"$(nproc)"
    (cd build && cpack -G DEB)
elif [ "${1:-}" = "--program" ]; then
    shift
    cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQ7320_TESTS=OFF \
        -DQ7320_BENCH=OFF "$@" >/dev/null
    cmake --build build -j"$(nproc)" --target q7320
else
    cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQ7320_TESTS=ON \
        -DQ7320_BENCH=ON "$@" >/dev/null
    cmake --build build -j"$(nproc)"
fi
