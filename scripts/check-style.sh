#!/usr/bin/env bash
# Checks the house rules of the source tree that the compiler does not:
#   scripts/check-style.sh BUILD_DIR
# - every C++ file is formatted with the repository's .clang-format;
# - no function is longer than 100 lines (clang-tidy's readability-function-size, over the
#   compile commands of BUILD_DIR, configured with CMAKE_EXPORT_COMPILE_COMMANDS=ON);
# - no source file is longer than 900 lines and no folder holds more than 16 source files.
# (That no layer includes a header of a layer above it is checked by the build itself:
# each layer's library sees only its own include folder and those below.)
set -uo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
status=0
fail() {
    echo "check-style: $*" >&2
    status=1
}

mapfile -t sources < <(git ls-files '*.cpp' '*.h' ':!:fuzz/seeds*')

unformatted=$(clang-format --dry-run "${sources[@]}" 2>&1 | grep -o '^[^:]*:[0-9]*:[0-9]*: warning' | cut -d: -f1 | sort -u)
[ -z "$unformatted" ] || fail "not formatted with .clang-format (run clang-format -i on them):
$unformatted"

for file in "${sources[@]}"; do
    lines=$(wc -l <"$file")
    [ "$lines" -le 900 ] || fail "$file has $lines lines (at most 900)"
done
while read -r count folder; do
    [ "$count" -le 16 ] || fail "$folder holds $count source files (at most 16)"
done < <(printf '%s\n' "${sources[@]}" | grep '\.cpp$' | xargs -n1 dirname | sort | uniq -c)

if [ -f "$build/compile_commands.json" ]; then
    mapfile -t units < <(git ls-files '*.cpp' ':!:fuzz/*')
    long=$(printf '%s\n' "${units[@]}" | xargs -P "$(nproc)" -n 8 clang-tidy -p "$build" --quiet \
        -checks='-*,readability-function-size' \
        -config='{CheckOptions: [{key: readability-function-size.LineThreshold, value: 100}]}' \
        2>/dev/null | grep 'warning:' | sort -u)
    [ -z "$long" ] || fail "functions over 100 lines:
$long"
else
    fail "$build/compile_commands.json is missing: configure with -DCMAKE_EXPORT_COMPILE_COMMANDS=ON"
fi
[ $status -eq 0 ] && echo "check-style: the tree keeps its house rules"
exit $status
