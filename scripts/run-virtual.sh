#!/usr/bin/env bash
# Installs what building and running the program needs, builds the program alone (no tests,
# benchmarks or fuzz targets) and starts it on the built-in virtual meter.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
scripts/build.sh --program
exec build/q7320 --meter virtual "$@"
