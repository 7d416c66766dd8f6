#!/usr/bin/env bash
# Converts the examples through the Bazel rules (bazel/veltrask.bzl), offline, with the
# rules and the converter taken from a repository of an install prefix (the build from
# source is remote_cache_test.sh's):
#   bazel_test.sh <veltrask build dir> <veltrask source dir>
# Checks that each conversion is one action whose inputs are the document and the
# converter only, that the outputs are the bytes the tool writes itself, that after
# `bazel clean` a second build is served from --disk_cache, and that an object document
# given to veltrask_scene fails. Exits 77 (skipped) where bazel is not installed.
set -euo pipefail
export LC_ALL=C

if ! command -v bazel >/dev/null; then
    echo "SKIPPED: bazel is not installed (Debian package bazel-bootstrap; scripts/setup.sh installs it)"
    exit 77
fi

build_dir=$(cd "$1" && pwd)
source_dir=$(cd "$2" && pwd)

work=$(mktemp -d "${TMPDIR:-/tmp}/veltrask-bazel.XXXXXX")
cleanup() {
    chmod -R u+w "$work" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

fail() {
    echo "FAILED: $*" >&2
    exit 1
}

cmake --install "$build_dir" --prefix "$work/prefix" >"$work/install.log" ||
    { cat "$work/install.log" >&2; fail "cmake --install"; }

# What the tool itself writes for each document.
mkdir "$work/direct"
cp "$source_dir"/examples/*.xml "$work/direct/"
for document in "$work"/direct/*.xml; do
    "$build_dir/veltrask" "$document" >/dev/null
done

workspace=$work/workspace
mkdir -p "$workspace"
cp "$source_dir"/examples/*.xml "$workspace/"
# A scene with a warning (an element the converter does not read).
sed 's|</SCENE>|<CUSTOM_NOTE/></SCENE>|' "$source_dir/examples/harbour.xml" >"$workspace/warned.xml"
cat >"$workspace/WORKSPACE" <<EOF
new_local_repository(
    name = "veltrask",
    path = "$work/prefix",
    build_file_content = 'exports_files(["bin/veltrask"])\nalias(name = "veltrask", actual = "bin/veltrask", visibility = ["//visibility:public"])',
)
EOF
cat >"$workspace/BUILD.bazel" <<'EOF'
load("@veltrask//share/veltrask/bazel:veltrask.bzl", "veltrask_object", "veltrask_scene")

veltrask_scene(name = "harbour", src = "harbour.xml")

# The rules' default converter is @veltrask//:veltrask (the alias above); it may be named.
veltrask_object(name = "crate", src = "crate.xml", converter = "@veltrask//:bin/veltrask")

veltrask_object(name = "sparks", src = "sparks.xml")

# An object document declared as a scene: building it must fail.
veltrask_scene(name = "crate_as_scene", src = "crate.xml", tags = ["manual"])

# opts reach the converter: with --werror the warning fails the build.
veltrask_scene(name = "warned", src = "warned.xml", tags = ["manual"])
veltrask_scene(name = "warned_strict", src = "warned.xml", opts = ["--werror"], tags = ["manual"])
EOF

# No rc file of the user's (a remote cache configured there would serve the first build);
# Debian's system rc file is needed (it points bazel at its install base).
bazel_run() { # <command> <arguments...>
    (cd "$workspace" && bazel --nohome_rc --batch --output_user_root="$work/root" "$@")
}
build() { # <log file>
    bazel_run build --disk_cache="$work/cache" --noshow_progress //... >"$1" 2>&1 ||
        { cat "$1" >&2; fail "bazel build"; }
}
# Bazel's summary line, e.g. "INFO: 4 processes: 3 remote cache hit, 1 internal."
processes() {
    grep 'INFO: [0-9]* processes:' "$1" | tail -1
}
check_outputs() {
    for output in harbour.scene crate.object sparks.object; do
        cmp "$workspace/bazel-bin/$output" "$work/direct/$output" ||
            fail "$output from Bazel differs from what veltrask writes directly"
    done
}

# One action per document; its inputs are the document and the converter, nothing else.
bazel_run aquery --output=text 'mnemonic("VeltraskConvert", //...)' >"$work/aquery.log" 2>&1 ||
    { cat "$work/aquery.log" >&2; fail "bazel aquery"; }
[ "$(grep -c '^action ' "$work/aquery.log")" = 3 ] || { cat "$work/aquery.log" >&2; fail "not one action per document"; }
# Each action's inputs, sorted, on one line.
inputs=$(grep '^  Inputs: ' "$work/aquery.log" |
    sed 's/^  Inputs: \[\(.*\)\]$/\1/' | while read -r line; do
        echo "$line" | tr -d ' ' | tr ',' '\n' | sort | paste -sd' '
    done | sort)
expected=$(for document in crate.xml harbour.xml sparks.xml; do
    printf '%s\n' "$document" external/veltrask/bin/veltrask | sort | paste -sd' '
done | sort)
[ "$inputs" = "$expected" ] || fail "action inputs are not the document and the converter only: $inputs"

build "$work/first.log"
check_outputs
processes "$work/first.log" | grep -q 'cache hit' && fail "first build hit a cache: $(processes "$work/first.log")"

bazel_run clean >"$work/clean.log" 2>&1 || { cat "$work/clean.log" >&2; fail "bazel clean"; }
[ ! -e "$workspace/bazel-bin/harbour.scene" ] || fail "bazel clean left the outputs"
build "$work/second.log"
check_outputs
processes "$work/second.log" | grep -Eq ' 3 (remote|disk) cache hit' ||
    { cat "$work/second.log" >&2; fail "second build not served from the disk cache: $(processes "$work/second.log")"; }

if bazel_run build --disk_cache="$work/cache" //:crate_as_scene >"$work/misfiled.log" 2>&1; then
    fail "an object document converted by veltrask_scene did not fail"
fi
[ ! -e "$workspace/bazel-bin/crate_as_scene.scene" ] || fail "a misfiled document left an output"

bazel_run build //:warned >"$work/warned.log" 2>&1 || { cat "$work/warned.log" >&2; fail "a warning failed a build without --werror"; }
if bazel_run build //:warned_strict >"$work/strict.log" 2>&1; then
    fail "a warning did not fail the build with opts = [\"--werror\"]"
fi
grep -q '\[-Werror=unknown-element\]' "$work/strict.log" ||
    { cat "$work/strict.log" >&2; fail "the failed build does not show the warning as an error"; }
if grep -q '^Converted: ' "$work/first.log"; then fail "the conversions were not quiet (-q)"; fi

echo "bazel: first build: $(processes "$work/first.log")"
echo "bazel: after clean: $(processes "$work/second.log")"
