#!/usr/bin/env bash
# Checks which way the source files depend on each other:
#  1. no file outside the program's top (app/, ui/app/) includes a header of it: a subsystem gets
#     a context and a shell, and the top stays the only place that knows the main window;
#  2. every header is in exactly one library's source list (the folders' sources.cmake);
#  3. no file includes a header of a library its own library does not link, i.e. no include
#     from a lower layer to a higher one: core < service < ui, and core < cli < cli_serve
#     (over service) and cli_gui (over ui); the shell is part of ui;
#  4. quoted includes name the header's folder ("graph/Ugraph.h"), also for a neighbour: the
#     compiler would find a bare "Ugraph.h" beside the file, past the library's include paths;
#  5. a library's files include Qt modules in the <QtModule/Header> style only from the modules
#     it links (the compiler would find <QtWidgets/QWidget> for a QtCore-only file, through
#     Qt's top include folder): core and cli QtCore, service and cli_serve also QtNetwork;
#  6. no include circle between files. Files are grouped by name without extension (Foo.h and
#     Foo.cpp are one unit); an include of "dir/Foo.h" is an edge to the unit dir/Foo. Each
#     circle is printed as a path of units.
#
#   scripts/check-includes.sh [--root SRC] [--allow FOLDER]...
#
# --allow leaves a folder's own includes out of the checks (a folder still being converted).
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

# The libraries a library's files may include from: itself and what it links.
# The Qt modules a library's files may name as <QtModule/...>; any for the window's libraries.
declare -A qt_modules=(
    [core]="QtCore"
    [cli]="QtCore"
    [service]="QtCore QtNetwork QtHttpServer"
    [cli_serve]="QtCore QtNetwork QtHttpServer"
)

declare -A sees=(
    [core]="core"
    [service]="core service"
    [ui]="core service ui"
    [cli]="core cli"
    [cli_serve]="core service cli cli_serve"
    [cli_gui]="core service ui cli cli_gui"
)

# Which library lists each file: "folder/File.ext library" from every sources.cmake.
declare -A lib_of=()
status=0
while IFS=' ' read -r file lib; do
    if [[ -n "${lib_of[$file]+x}" ]]; then
        echo "$file is in two source lists (${lib_of[$file]}, $lib)"
        status=1
    fi
    lib_of[$file]="$lib"
done < <(find . -name sources.cmake | sed 's|^\./||' | sort | while IFS= read -r list; do
    awk -v dir="${list%/sources.cmake}" '
        match($0, /list\(APPEND Q7320_[A-Z_]+_SOURCES/) {
            lib = tolower(substr($0, RSTART + 18, RLENGTH - 26))
        }
        lib != "" {
            line = $0
            while (match(line, /\$\{CMAKE_CURRENT_LIST_DIR\}\/[^ )]+/)) {
                print dir "/" substr(line, RSTART + 26, RLENGTH - 26), lib
                line = substr(line, RSTART + RLENGTH)
            }
            if ($0 ~ /\)/) lib = ""
        }' "$list"
done)

edges=""
back=0
while IFS= read -r file; do
    folder="${file%%/*}"
    is_allowed "$folder" && continue
    unit="${file%.*}"
    if [[ "$file" == *.h && -z "${lib_of[$file]+x}" ]]; then
        echo "$file is in no source list"
        status=1
    fi
    mine="${lib_of[$file]-}"
    while IFS= read -r inc; do
        [[ -n "$inc" ]] || continue
        if [[ "$inc" != */* && -e "$(dirname "$file")/$inc" ]]; then
            echo "$file includes \"$inc\" without its folder: name it \"$(dirname "$file")/$inc\""
            status=1
            inc="$(dirname "$file")/$inc"
        fi
        [[ -e "$inc" ]] || continue # a system or generated header
        if [[ "$file" != app/* && "$file" != ui/app/* && ("$inc" == app/* || "$inc" == ui/app/*) ]]; then
            echo "$file includes $inc: a subsystem gets the context and the shell instead"
            status=1
        fi
        theirs="${lib_of[$inc]-}"
        if [[ -n "$mine" && -n "$theirs" && " ${sees[$mine]-} " != *" $theirs "* ]]; then
            echo "$file ($mine) includes $inc ($theirs): a lower layer reaches a higher one"
            back=$((back + 1))
            status=1
        fi
        target="${inc%.*}"
        [[ "$target" != "$unit" ]] && edges+="$unit $target"$'\n'
    done < <(sed -n 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*"\([^"]*\)".*/\1/p' "$file")
    if [[ -n "$mine" && -n "${qt_modules[$mine]+x}" ]]; then
        while IFS= read -r module; do
            if [[ " ${qt_modules[$mine]} " != *" $module "* ]]; then
                echo "$file ($mine) includes <$module/...>: its library has ${qt_modules[$mine]// /, } only"
                status=1
            fi
        done < <(sed -n 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*<\(Qt[A-Za-z]*\)\/.*/\1/p' "$file" | sort -u)
    fi
done < <(find . -type f \( -name '*.h' -o -name '*.cpp' \) | sed 's|^\./||' | sort)

# Units that reach each other lie on one circle; each group is printed once, as the shortest
# path from its first unit back to itself.
circles=$(printf '%s' "$edges" | sort -u | awk '
    { next_of[$1] = next_of[$1] " " $2; units[$1]; units[$2] }
    function reach(from,   queue, head, tail, u, n, i, list) {
        head = 0; tail = 0; queue[tail++] = from
        while (head < tail) {
            u = queue[head++]
            n = split(next_of[u], list, " ")
            for (i = 1; i <= n; i++)
                if (!((from, list[i]) in reaches)) {
                    reaches[from, list[i]] = 1; queue[tail++] = list[i]
                }
        }
    }
    function circle(start,   queue, parent, head, tail, u, n, i, list, path, v) {
        head = 0; tail = 0; queue[tail++] = start; parent[start] = ""
        while (head < tail) {
            u = queue[head++]
            n = split(next_of[u], list, " ")
            for (i = 1; i <= n; i++) {
                v = list[i]
                if (v == start) {
                    path = start
                    for (; u != start; u = parent[u]) path = u " -> " path
                    return start " -> " path
                }
                if (!(v in parent) && group[v] == start) { parent[v] = u; queue[tail++] = v }
            }
        }
    }
    END {
        n = 0
        for (u in units) sorted[++n] = u
        for (i = 1; i <= n; i++)
            for (j = i + 1; j <= n; j++)
                if (sorted[j] < sorted[i]) { t = sorted[i]; sorted[i] = sorted[j]; sorted[j] = t }
        for (i = 1; i <= n; i++) reach(sorted[i])
        for (i = 1; i <= n; i++) {
            u = sorted[i]
            if ((u in group) || !((u, u) in reaches)) continue
            for (j = i; j <= n; j++)
                if (((u, sorted[j]) in reaches) && ((sorted[j], u) in reaches)) group[sorted[j]] = u
            print circle(u)
        }
    }')
if [[ -n "$circles" ]]; then
    echo "include circles between files (unit -> included unit):"
    printf '%s\n' "$circles" | sed 's/^/  /'
    status=1
fi
if ((status)); then
    echo "$back include(s) from a lower layer to a higher one, $(printf '%s' "$circles" | grep -c . || true) circle(s)"
fi
exit $status
