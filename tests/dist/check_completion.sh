#!/usr/bin/env bash
# The bash completion offers the program's commands and subcommands, each one's options and
# arguments and the values the program knows (files, the archive's rooms and meters), from the
# tables the build wrote of the program given; what it offers is held against the help.
#   check_completion.sh PROGRAM COMPLETION_SCRIPT
set -uo pipefail
program=$1
source "$2"
failures=0
work=$(mktemp -d) data=$(mktemp -d)
trap 'rm -rf "$work" "$data"' EXIT
cd "$work" && touch a.732 b.ghf c.txt d.csv e.png && mkdir sub

# complete WORD... : what completing the last word gives, sorted, on one line, in $got. Run in
# this shell, so the completion's cache of the help texts lives on between calls.
complete_words() {
    COMP_WORDS=("$program" "$@")
    COMP_CWORD=$#
    COMPREPLY=()
    _q7320
    got=$(printf '%s\n' "${COMPREPLY[@]}" | sort | tr '\n' ' ' | sed 's/ $//')
}
sorted() { printf '%s\n' $1 | sort | tr '\n' ' ' | sed 's/ $//'; }
expect() {
    local want
    want=$(sorted "$1")
    shift
    complete_words "$@"
    if [ "$got" != "$want" ]; then
        echo "FAIL: q7320 $* <TAB> gave \"$got\", not \"$want\""
        failures=$((failures + 1))
    fi
}
commands=$("$program" --help | sed -n '/^Commands:/,/^$/s/^  \([a-z][a-z0-9-]*\) .*/\1/p' | sort)
[ -n "$commands" ] || { echo "FAIL: no commands in the help"; exit 1; }
expect "$commands help a.732 b.ghf c.txt d.csv sub" ""      # a command, or files for the window
expect "export" "ex"
expect "--help --meter --record --serial --version" "--"
expect "--set" "export" "--s"
expect "--all --format --header --help --iso --output --quiet --set" "export" "--"
expect "--count --format --help --interval --meter --quiet --record --serial --timeout" "live" "--"
expect "usb virtual replay:" "--meter" ""
expect "csv json" "live" "--format" ""
# Each command's own values, as its help names them.
expect "pdf png svg" "plot" "--format" ""
expect "csv txt" "export" "--format" ""
expect "csv json text" "sets" "--format" ""
expect "json text" "list" "--format" ""
expect "pdf png" "report" "--format" ""
# --preset: the named levels and every published rule the report judges by.
expect "default health bb101-natural bb101-mech uba asr-a3.6 belgium-a belgium-b en16798 ashrae-delta700" "report" "--preset" ""
expect "bb101-mech bb101-natural" "report" "--preset" "bb"
expect "a4 letter" "report" "--paper" ""
expect "health" "report" "--preset" "h"
expect "a.732 b.ghf c.txt d.csv sub" "sets" ""
expect "a.732 b.ghf c.txt d.csv sub" "--meter" "virtual" ""   # files for the window
expect "$commands" "help" ""
expect "" "setup" "--altitude" ""                  # a number of the user's
expect "a.732 b.ghf c.txt d.csv e.png sub" "plot" "a.732" "-o" ""
expect "replay:a.732" "--meter" "replay:a"
subcommands=$("$program" archive --help | sed -n '/^Subcommands:/,/^$/s/^  \([a-z][a-z-]*\) .*/\1/p')
[ -n "$subcommands" ] || { echo "FAIL: no subcommands in the archive's help"; exit 1; }
expect "$subcommands" "archive" ""
expect "import imports" "archive" "im"
expect "a.732 b.ghf c.txt d.csv sub" "archive" "import" ""
expect "edit export" "rooms" "e"
expect "a.732 b.ghf c.txt d.csv e.png sub" "rooms" "import" ""

# No archive yet: nothing to offer, and none started by completing.
export Q7320_ARCHIVE=$data/none/archive.sqlite
expect "" "plot" "room:"
expect "" "rooms" "bind" ""
[ -e "$data/none" ] && { echo "FAIL: completing started an archive"; failures=$((failures + 1)); }

# The rooms of the archive, one name after another.
export Q7320_ARCHIVE=$data/archive.sqlite
"$program" rooms add "Room 1" -q && "$program" rooms add "Room 2" -q && "$program" rooms add Lab -q
expect "Lab" "report" "--rooms" "L"
complete_words "report" "--rooms" "Room 1,L"
[ "$got" = "Room 1,Lab" ] || { echo "FAIL: --rooms \"Room 1,L\" gave \"$got\""; failures=$((failures + 1)); }

# The subcommands' options and arguments, the readings' inputs, the archive's meters.
printf 'time,co2\n2026-03-14T10:00:00Z,700\n' >"$data/sn.csv"
"$program" archive import "$data/sn.csv" --meter SN-1 -q >/dev/null ||
    { echo "FAIL: archive import"; failures=$((failures + 1)); }
expect "--archive --format --from --header --help --meter --output --quiet --to" "archive" "export" "--"
expect "--archive --closed --help --occupants --outdoor --quiet --schedule --volume" "rooms" "add" "--"
expect "SN-1" "archive" "export" "--meter" ""
expect "csv json openmetrics txt" "archive" "export" "--format" ""
expect "a.732 b.ghf c.txt d.csv e.png sub" "archive" "export" "-o" ""
expect "estimate" "rooms" "add" "X" "--outdoor" ""
expect "Lab" "rooms" "bind" "L"
expect "SN-1" "rooms" "bind" "Lab" ""
expect "Lab" "rooms" "edit" "--volume" "10" "L"
expect "SN-1" "archive" "assign" "file:x" ""
expect "a.732 b.ghf c.txt d.csv sub room: archive:" "ventilation" ""
expect "a.732 b.ghf c.txt d.csv sub room: archive:" "ventilation" "--set" "2" ""
expect "b.ghf" "ventilation" "b"
expect "room:Lab" "ventilation" "room:L"
expect "room:Lab" "plot" "-o" "x.png" "room:L"
expect "archive:SN-1" "report" "archive:"
expect "archive:SN-1" "export" "archive:S"
unset Q7320_ARCHIVE

# Every option the help lists for a command is offered.
for command in $commands; do
    for option in $("$program" "$command" --help | sed -nE 's/^ +(-[A-Za-z?], )?(--[a-z][a-z0-9-]*).*/\2/p'); do
        complete_words "$command" "$option"
        [[ " $got " == *" $option "* ]] || { echo "FAIL: $command $option not offered"; failures=$((failures + 1)); }
    done
done
[ "$failures" -eq 0 ] || exit 1
echo "completion checked"
