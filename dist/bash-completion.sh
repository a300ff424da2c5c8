#!/usr/bin/env bash
# Writes the bash completion at build time: the program's own tables of commands, subcommands,
# options and arguments ("q7320 [COMMAND [SUBCOMMAND]] --completion-table"), as bash arrays,
# followed by the functions that complete from them.
#   bash-completion.sh PROGRAM FUNCTIONS OUTPUT
set -euo pipefail
program=$1 functions=$2 output=$3

declare -A subs=() opts=() values=() args=()
# One table, kept under its command's words: "q7320", "q7320 archive", "q7320 archive export".
read_table() {
    local path="q7320${*:+ $*}" table kind names value name
    table=$("$program" "$@" --completion-table) || {
        echo "bash-completion.sh: \"$program $* --completion-table\" failed" >&2
        exit 1
    }
    while IFS=$'\t' read -r kind names value; do
        case $kind in
        command) subs[$path]+="$names " ;;
        option)
            opts[$path]+="${names//,/ } "
            if [ -n "$value" ]; then
                for name in ${names//,/ }; do values["$path $name"]=$value; done
            fi
            ;;
        argument) args[$path]+="$names " ;;
        *) echo "bash-completion.sh: unknown line \"$kind\" from $program $*" >&2 && exit 1 ;;
        esac
    done <<<"$table"
}

read_table
[ -n "${subs[q7320]:-}" ] || { echo "bash-completion.sh: no commands from $program" >&2; exit 1; }
for command in ${subs[q7320]}; do
    [ "$command" = help ] && continue
    read_table "$command"
    for sub in ${subs["q7320 $command"]:-}; do read_table "$command" "$sub"; done
done

# The arrays under the completion's own names, keys and values quoted for bash.
write_array() { # NAME ARRAY
    local -n array=$2
    local key
    printf 'declare -gA %s=(\n' "$1"
    for key in "${!array[@]}"; do printf '    [%q]=%q\n' "$key" "${array[$key]% }"; done |
        LC_ALL=C sort
    printf ')\n'
}
{
    echo "# bash completion for q7320, written at build time from the program's own tables"
    echo "# (q7320 --completion-table); do not edit: dist/q7320.bash-completion is the source."
    write_array _q7320_subs subs
    write_array _q7320_opts opts
    write_array _q7320_values values
    write_array _q7320_args args
    cat "$functions"
} >"$output.new"
mv "$output.new" "$output"
