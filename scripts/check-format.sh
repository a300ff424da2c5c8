#!/usr/bin/env bash
# Checks that every C++ file in the repository is laid out as .clang-format says.
# With --fix, rewrites the files that are not.
set -euo pipefail
cd "$(dirname "$0")/.."
CLANG_FORMAT=${CLANG_FORMAT:-clang-format}
mapfile -t files < <(git ls-files '*.cpp' '*.h' '*.h.in')
if [ "${1:-}" = "--fix" ]; then
    "$CLANG_FORMAT" -i "${files[@]}"
    exit 0
fi
if ! "$CLANG_FORMAT" --dry-run -Werror "${files[@]}" 2>/tmp/q7320-format.$$; then
    grep -E '^[^ ].*(warning|error):' /tmp/q7320-format.$$ | cut -d: -f1 | sort -u |
        sed 's/^/not formatted: /'
    echo "Run scripts/check-format.sh --fix (clang-format $("$CLANG_FORMAT" --version | grep -o '[0-9][0-9.]*' | head -1))."
    rm -f /tmp/q7320-format.$$
    exit 1
fi
rm -f /tmp/q7320-format.$$
echo "All ${#files[@]} C++ files are formatted."
