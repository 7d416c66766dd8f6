#!/usr/bin/env bash
# Converts and dumps the whole corpus (examples, fixtures, fuzzing seeds) with two builds
# and compares what they give: output bytes, standard output, standard error and exit
# status, for the one-argument form and for options mode with each XML parser.
#
#   scripts/compare-builds.sh OLD_BUILD_DIR NEW_BUILD_DIR [EXTRA_DOCUMENT...]
#
# A build folder holding veltrask.exe and chunkdump.exe (scripts/build-windows.sh) is run
# under Wine (scripts/wine-run.sh, the build's own prefix): the Windows build compared with
# the Linux one. JOBS documents are converted at once (default: the number of processors).
#
# Standard error is compared with the source position of a failed requirement check
# ("file <f>, line <n>") masked, since that follows the code. Exit status 0 when every
# run matches; otherwise one line per difference.
set -uo pipefail
cd "$(dirname "$0")/.."

old=$(cd "$1" && pwd) new=$(cd "$2" && pwd)
shift 2
jobs=${JOBS:-$(nproc)}
wine_run=$(pwd)/scripts/wine-run.sh
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

documents=()
while IFS= read -r f; do documents+=("$f"); done < <(
    find examples tests/fixtures fuzz/seeds-veltrask fuzz/xmlseeds fuzz/seeds-large -type f \
        -name '*.xml' | sort)
documents+=("$@")
binaries=()
while IFS= read -r f; do binaries+=("$f"); done < <(
    find fuzz/seeds tests/fixtures/chunkdump -type f ! -name '*.xml' ! -name '*.json' \
        ! -name '*.txt' ! -name '*.svg' | sort)

mask() { sed -E 's/file [^,]*, line [0-9]+/file <f>, line <n>/' "$1"; }

# run SIDE NAME TOOL ARGS...: runs in $work/SIDE/NAME, keeping out, err, status and files;
# TOOL is veltrask or chunkdump, of the build of SIDE.
run() {
    local side=$1 name=$2 tool=$3
    shift 3
    local build=${!side}
    mkdir -p "$work/$side/$name"
    printf '%q ' "$side" "$name" "$tool" "$@" >"$work/$side/$name.command"
    if [ -f "$build/$tool.exe" ]; then
        set -- "$build/wine" "$build/$tool.exe" "$@"
        tool=$wine_run
    else
        tool=$build/$tool
    fi
    local dir="$work/$side/$name"
    mkdir -p "$dir/files"
    (cd "$dir/files" && "$tool" "$@" >"$dir/out" 2>"$dir/err.raw"; echo $? >"$dir/status")
    mask "$dir/err.raw" >"$dir/err"
    rm "$dir/err.raw"
}

differences=0
compare() {
    local name=$1
    # Wine very rarely fails to start a program when many start at once: a Windows run that
    # differs is run once more, and counts as the same only if the rerun is (said so).
    if [ -f "$new/veltrask.exe" ] && ! diff -r -q "$work/old/$name" "$work/new/$name" >/dev/null; then
        eval "run $(cat "$work/new/$name.command")"
        if diff -r -q "$work/old/$name" "$work/new/$name" >/dev/null; then
            echo "note: $name differed under Wine once; run again, it is the same"
        fi
    fi
    if ! diff -r -q "$work/old/$name" "$work/new/$name" >/dev/null; then
        echo "DIFFERS: $name"
        diff -r "$work/old/$name" "$work/new/$name" | head -n 8 | sed 's/^/    /'
        differences=$((differences + 1))
    fi
}

# Every document and chunk file in its own job, JOBS at a time; compared once all are done.
convert_document() {
    local doc=$1 key abs side parser
    key=$(printf '%s' "$doc" | tr '/' '_')
    abs=$(cd "$(dirname "$doc")" && pwd)/$(basename "$doc")
    for side in old new; do
        # The one-argument form writes beside its input: convert a copy.
        mkdir -p "$work/$side/$key.first/files"
        cp "$abs" "$work/$side/$key.first/files/$(basename "$doc")"
        run "$side" "$key.first" veltrask "$(basename "$doc")"
        for parser in fast tinyxml; do
            run "$side" "$key.$parser" veltrask --xml-parser "$parser" -o out.bin "$abs"
            run "$side" "$key.$parser.json" veltrask --xml-parser "$parser" \
                --diagnostics-format json -o out.bin "$abs"
        done
    done
}
dump_file() {
    local bin=$1 key abs side
    key=$(printf '%s' "$bin" | tr '/' '_')
    abs=$(cd "$(dirname "$bin")" && pwd)/$(basename "$bin")
    for side in old new; do
        run "$side" "$key.text" chunkdump "$abs"
        run "$side" "$key.json" chunkdump --json "$abs"
        run "$side" "$key.verify" chunkdump --verify "$abs"
        run "$side" "$key.svg" chunkdump --svg tree.svg "$abs"
        run "$side" "$key.html" chunkdump --html view.html "$abs"
    done
}
in_pool() {
    while [ "$(jobs -rp | wc -l)" -ge "$jobs" ]; do wait -n; done
    "$@" &
}
for doc in "${documents[@]}"; do in_pool convert_document "$doc"; done
for bin in "${binaries[@]}"; do in_pool dump_file "$bin"; done
wait

runs=0
for doc in "${documents[@]}"; do
    key=$(printf '%s' "$doc" | tr '/' '_')
    for form in first fast fast.json tinyxml tinyxml.json; do compare "$key.$form"; runs=$((runs + 1)); done
done
for bin in "${binaries[@]}"; do
    key=$(printf '%s' "$bin" | tr '/' '_')
    for form in text json verify svg html; do compare "$key.$form"; runs=$((runs + 1)); done
done

echo "${#documents[@]} documents, ${#binaries[@]} chunk files, $runs runs compared, $differences differ"
[ "$differences" -eq 0 ]
