#!/usr/bin/env bash
# Renders the man pages with `man -l` and checks them:
#   man_test.sh <veltrask build dir>
# Each page renders without a warning, names its tool, and documents every option that the
# tool's own --help lists, so that a new option cannot go undocumented.
set -euo pipefail

build_dir=$(cd "$1" && pwd)
status=0

fail() {
    echo "FAILED: $*" >&2
    status=1
}

for tool in veltrask chunkdump; do
    page=$build_dir/man/$tool.1
    [ -f "$page" ] || { fail "no man page $page"; continue; }

    warnings=$(LC_ALL=C groff -ww -z -man "$page" 2>&1)
    [ -z "$warnings" ] || fail "$tool.1: groff warns: $warnings"

    if ! rendered=$(LC_ALL=C.UTF-8 MANWIDTH=80 man -l -P cat "$page" 2>"$build_dir/man/$tool.stderr"); then
        fail "$tool.1: man -l failed: $(cat "$build_dir/man/$tool.stderr")"
        continue
    fi
    [ ! -s "$build_dir/man/$tool.stderr" ] || fail "$tool.1: man -l wrote: $(cat "$build_dir/man/$tool.stderr")"
    rm -f "$build_dir/man/$tool.stderr"
    for section in NAME SYNOPSIS DESCRIPTION OPTIONS "EXIT STATUS"; do
        grep -q "^$section\$" <<<"$rendered" || fail "$tool.1 has no $section section"
    done
    grep -Eq "^ *$tool +- " <<<"$(grep -A1 '^NAME$' <<<"$rendered")" || fail "$tool.1: NAME does not name $tool"

    # The options in the tool's help: lines that begin with an option, e.g. "  -o,--output FILE".
    if ! help=$("$build_dir/$tool" --help 2>&1); then
        fail "$tool --help failed: $help"
        continue
    fi
    options=$(echo "$help" | grep -E '^ +-' | awk '{ print $1 }' | tr ',' '\n' | grep -E '^--?[A-Za-z]')
    [ -n "$options" ] || fail "$tool --help lists no option"
    for option in $options; do
        grep -q -- "$option\\b" <<<"$rendered" || fail "$tool.1 does not document $option"
    done
done
exit $status
