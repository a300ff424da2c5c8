#!/usr/bin/env bash
# Fails when a subsystem reaches back into the main window: no file under the folders given
# (default: those that are done so far) includes app/Umain.h. Data flows from src/app down.
set -euo pipefail
cd "$(dirname "$0")/.."
folders=("$@")
[ ${#folders[@]} -gt 0 ] || folders=(src/setup src/cli)
hits=$(grep -rlE '^[[:space:]]*#[[:space:]]*include[[:space:]]*"app/Umain\.h"' "${folders[@]}" || true)
if [ -n "$hits" ]; then
    echo "these files include app/Umain.h:"
    echo "$hits"
    exit 1
fi
echo "no file under ${folders[*]} includes app/Umain.h"
