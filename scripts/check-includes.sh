#!/usr/bin/env bash
# Checks which way the source folders depend on each other:
#  1. no file of a subsystem folder includes app/Umain.h (they get a context and a shell);
#  2. no include circle passes through src/app: app includes the subsystems, never the other
#     way round but through the small interfaces it hands down.
# Files are grouped by name without extension (Foo.h and Foo.cpp are one unit); an include of
# "dir/Foo.h" is an edge to the unit dir/Foo. Prints the include graph of the circles it finds.
#
#   scripts/check-includes.sh [--root SRC] [--allow FOLDER]...
#
# --allow leaves a folder's own includes out of both checks (a folder still being converted).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)/src"
allowed=()
while (($#)); do
    case "$1" in
    --root) root="$2"; shift 2 ;;
    --allow) allowed+=("$2"); shift 2 ;;
    *) echo "usage: $0 [--root SRC] [--allow FOLDER]..." >&2; exit 2 ;;
    esac
done
[[ -d "$root/app" ]] || { echo "no app folder under $root" >&2; exit 2; }
cd "$root"

is_allowed() {
    local f
    for f in "${allowed[@]+"${allowed[@]}"}"; do [[ "$1" == "$f" ]] && return 0; done
    return 1
}

status=0
edges=""
while IFS= read -r file; do
    folder="${file%%/*}"
    is_allowed "$folder" && continue
    unit="${file%.*}"
    while IFS= read -r inc; do
        [[ -n "$inc" ]] || continue
        [[ -e "$inc" ]] || continue # a system or generated header
        if [[ "$folder" != app && "$inc" == app/Umain.h ]]; then
            echo "$file includes app/Umain.h: a subsystem gets the context and the shell instead"
            status=1
        fi
        target="${inc%.*}"
        [[ "$target" != "$unit" ]] && edges+="$unit $target"$'\n'
    done < <(sed -n 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*"\([^"]*\)".*/\1/p' "$file")
done < <(find . -type f \( -name '*.h' -o -name '*.cpp' \) | sed 's|^\./||' | sort)

# Units that reach an app unit and are reached from it lie on a circle through app.
circles=$(printf '%s' "$edges" | sort -u | awk '
    { next_of[$1] = next_of[$1] " " $2; units[$1]; units[$2] }
    function reach(from, seen,   queue, head, tail, u, n, i, list) {
        head = 0; tail = 0; queue[tail++] = from
        while (head < tail) {
            u = queue[head++]
            n = split(next_of[u], list, " ")
            for (i = 1; i <= n; i++)
                if (!(list[i] in seen)) { seen[list[i]] = 1; queue[tail++] = list[i] }
        }
    }
    END {
        for (a in units) {
            if (a !~ /^app\//) continue
            delete fwd; reach(a, fwd)
            if (!(a in fwd)) continue
            for (b in fwd) {
                if (b ~ /^app\//) continue
                delete back; reach(b, back)
                if (a in back) print a " <-> " b
            }
        }
    }' | sort -u)
if [[ -n "$circles" ]]; then
    echo "include circles through app (unit and the subsystem unit it reaches and is reached from):"
    echo "$circles"
    status=1
fi
exit $status
