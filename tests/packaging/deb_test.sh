#!/usr/bin/env bash
# Builds the Debian package with `cpack -G DEB` and installs it with dpkg into a private
# root (so the test changes nothing on the machine):
#   deb_test.sh <veltrask build dir> <version> <veltrask source dir>
# Checks the package's name, version and dependencies (the package of every shared library
# the tools link, each installed here), its install layout, that the installed tools run
# and report the version, that its man pages render, that a loader builds against it with
# find_package and reads what the installed converter writes, and that removing the package
# removes its files.
# scripts/check-deb.sh installs the same package system-wide.
set -euo pipefail
export LC_ALL=C

build_dir=$(cd "$1" && pwd)
version=$2
source_dir=$(cd "$3" && pwd)
libdir=$(sed -n 's/^CMAKE_INSTALL_LIBDIR:[A-Z]*=//p' "$build_dir/CMakeCache.txt")

work=$(mktemp -d "${TMPDIR:-/tmp}/veltrask-deb.XXXXXX")
trap 'rm -rf "$work"' EXIT

fail() {
    echo "FAILED: $*" >&2
    exit 1
}

cpack -G DEB --config "$build_dir/CPackConfig.cmake" -B "$work/package" >"$work/cpack.log" 2>&1 ||
    { cat "$work/cpack.log" >&2; fail "cpack -G DEB"; }
debs=("$work"/package/*.deb)
[ ${#debs[@]} = 1 ] && [ -f "${debs[0]}" ] || fail "cpack made no single .deb: ${debs[*]}"
deb=${debs[0]}

[ "$(dpkg-deb -f "$deb" Package)" = veltrask ] || fail "package name: $(dpkg-deb -f "$deb" Package)"
[ "$(dpkg-deb -f "$deb" Version)" = "$version" ] || fail "package version: $(dpkg-deb -f "$deb" Version)"

# Depends names the package of each shared library the tools link, and nothing that is
# not installed on this machine (where the tools were built and run).
depends=$(dpkg-deb -f "$deb" Depends)
depends_names=$(echo "$depends" | sed 's/([^)]*)//g; s/[,|]/ /g' | tr -s ' ' '\n' | sed '/^$/d')
for tool in veltrask chunkdump; do
    for library in $(ldd "$build_dir/$tool" | awk '$3 ~ /^\// { print $3 }'); do
        owner=$(dpkg -S "$(readlink -f "$library")" 2>/dev/null || dpkg -S "$library" 2>/dev/null) ||
            fail "no package owns $library"
        owner=${owner%%:*}
        grep -qxF "$owner" <<<"$depends_names" || fail "Depends ($depends) lacks $owner for $library"
    done
done
for package in $depends_names; do
    dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" ||
        fail "dependency $package is not installed here"
done

dpkg-deb -c "$deb" | awk '{ print $6 }' >"$work/contents"
for path in usr/bin/veltrask usr/bin/chunkdump usr/include/veltrask/chunkfile.h \
    "usr/$libdir/libveltrask-chunkfile.a" "usr/lib/cmake/Veltrask/VeltraskConfig.cmake" \
    "usr/lib/cmake/Veltrask/VeltraskConvert.cmake" "usr/$libdir/pkgconfig/veltrask.pc" \
    usr/share/man/man1/veltrask.1.gz usr/share/man/man1/chunkdump.1.gz \
    usr/share/doc/veltrask/copyright usr/share/doc/veltrask/changelog.gz \
    usr/share/veltrask/bazel/veltrask.bzl; do
    grep -qx "./$path" "$work/contents" || fail "package lacks /$path"
done

# Debian's own checks of the package: no error (warnings are shown, not fatal). A Debian
# machine without lintian skips only this check.
if command -v lintian >/dev/null; then
    lintian --allow-root --no-tag-display-limit "$deb" >"$work/lintian.log" 2>&1 || true
    cat "$work/lintian.log"
    if grep -q '^E: ' "$work/lintian.log"; then fail "lintian reports errors"; fi
    grep -q '^Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' \
        <(dpkg-deb --fsys-tarfile "$deb" | tar -xO ./usr/share/doc/veltrask/copyright) ||
        fail "the copyright file is not in Debian's machine-readable format"
else
    echo "lintian not installed: the package's Debian checks are left out"
fi

# dpkg -i into a root of its own. Its dependencies are checked above against this
# machine, whose libraries the installed tools then use.
root=$work/root
mkdir -p "$root/var/lib/dpkg/info" "$root/var/lib/dpkg/updates"
touch "$root/var/lib/dpkg/status"
dpkg_root() {
    dpkg --root="$root" --log=/dev/null --force-not-root --force-depends --force-script-chrootless "$@"
}
dpkg_root -i "$deb" >"$work/dpkg.log" 2>&1 || { cat "$work/dpkg.log" >&2; fail "dpkg -i"; }
dpkg_root -s veltrask | grep -q '^Status: install ok installed' || fail "dpkg does not list veltrask as installed"

[ "$("$root/usr/bin/veltrask" --version)" = "veltrask $version" ] ||
    fail "installed veltrask --version: $("$root/usr/bin/veltrask" --version 2>&1 || true)"
"$root/usr/bin/chunkdump" --version | grep -qF "$version" ||
    fail "installed chunkdump --version: $("$root/usr/bin/chunkdump" --version 2>&1 || true)"
for page in veltrask chunkdump; do
    grep -q '^NAME$' <<<"$(MANWIDTH=80 man -l -P cat "$root/usr/share/man/man1/$page.1.gz")" ||
        fail "installed $page.1 does not render"
done

# The package is a prefix that find_package uses, wherever it lies.
mkdir "$work/documents"
cp "$source_dir/examples/harbour.xml" "$work/documents/"
"$root/usr/bin/veltrask" "$work/documents/harbour.xml" >/dev/null || fail "installed veltrask does not convert"
cmake -S "$source_dir/tests/consumer" -B "$work/consumer" -G Ninja -DCMAKE_PREFIX_PATH="$root/usr" \
    -DCONSUMER_DOCUMENTS="$work/documents" >"$work/consumer.log" 2>&1 ||
    { cat "$work/consumer.log" >&2; fail "find_package(Veltrask) in the package's prefix"; }
grep -q "$root/usr/lib/cmake/Veltrask" "$work/consumer/CMakeCache.txt" ||
    fail "the consumer did not find the package's VeltraskConfig.cmake"
ninja -C "$work/consumer" loader >"$work/consumer-build.log" 2>&1 ||
    { cat "$work/consumer-build.log" >&2; fail "loader does not build against the package"; }
"$work/consumer/loader" "$work/documents/harbour.scene" | grep -q '^scene ' ||
    fail "loader built against the package reads no scene"

dpkg_root -r veltrask >"$work/dpkg-remove.log" 2>&1 || { cat "$work/dpkg-remove.log" >&2; fail "dpkg -r"; }
[ ! -e "$root/usr/bin/veltrask" ] || fail "dpkg -r left /usr/bin/veltrask"
echo "deb: $(basename "$deb"), Depends: $depends"
