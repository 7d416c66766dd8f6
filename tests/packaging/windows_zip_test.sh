#!/usr/bin/env bash
# The Windows zip (cpack in the cross build) as a Windows user gets it: exactly the two
# programs, the README, the licence and the manual pages as text; the programs unpacked
# from it run (under Wine) and convert an example to the bytes the Linux build writes.
#
#   windows_zip_test.sh LINUX_BUILD_DIR WINDOWS_BUILD_DIR SOURCE_DIR
set -euo pipefail
linux=$(cd "$1" && pwd)
windows=$(cd "$2" && pwd)
source_dir=$(cd "$3" && pwd)
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:[A-Z]*=//p' "$windows/CMakeCache.txt")
name=veltrask-$version-windows-x86_64
work=$(mktemp -d "${TMPDIR:-/tmp}/veltrask-zip.XXXXXX")
trap 'rm -rf "$work"' EXIT

fail() {
    echo "FAILED: $*" >&2
    exit 1
}

(cd "$windows" && cpack -G ZIP >"$work/cpack.log") || { cat "$work/cpack.log" >&2; fail "cpack"; }
[ -f "$windows/$name.zip" ] || fail "no $name.zip"
listing=$(cd "$work" && unzip -q "$windows/$name.zip" && find "$name" -type f | sort)
expected=$(printf '%s\n' "$name/LICENSE.txt" "$name/README.md" "$name/chunkdump.exe" \
    "$name/chunkdump.txt" "$name/veltrask.exe" "$name/veltrask.txt")
[ "$listing" = "$expected" ] || fail "the zip holds
$listing
instead of
$expected"

# The manual pages as plain text: no backspace overstriking, no escape sequences.
for page in veltrask chunkdump; do
    grep -q "^NAME" "$work/$name/$page.txt" || fail "$page.txt has no NAME section"
    if LC_ALL=C grep -q $'[\b\x1b]' "$work/$name/$page.txt"; then
        fail "$page.txt holds terminal control characters"
    fi
done
cmp -s "$work/$name/LICENSE.txt" "$source_dir/LICENSE" || fail "LICENSE.txt differs"

# The unpacked programs run on their own and give the Linux build's bytes.
run() { bash "$source_dir/scripts/wine-run.sh" "$windows/wine" "$@"; }
[ "$(run "$work/$name/veltrask.exe" --version)" = "veltrask $version" ] || fail "veltrask.exe --version"
run "$work/$name/chunkdump.exe" --version | grep -q "$version" || fail "chunkdump.exe --version"
cp "$source_dir/examples/harbour.xml" "$work/"
(cd "$work" && run "$work/$name/veltrask.exe" -q -o win.scene harbour.xml) || fail "veltrask.exe"
"$linux/veltrask" -q -o "$work/linux.scene" "$work/harbour.xml"
cmp "$work/win.scene" "$work/linux.scene" || fail "veltrask.exe wrote other bytes than Linux"
run "$work/$name/chunkdump.exe" --verify "$work/win.scene" >/dev/null || fail "chunkdump.exe --verify"
echo "ok: $name.zip"
