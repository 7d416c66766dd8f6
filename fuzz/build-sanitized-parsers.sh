#!/usr/bin/env bash
# Builds TinyXML and pugixml from their Debian source packages with AddressSanitizer,
# UndefinedBehaviorSanitizer and libFuzzer's coverage instrumentation, as static libraries
# and headers under PREFIX (lib/, include/), for the fuzzing build:
#
#   fuzz/build-sanitized-parsers.sh PREFIX
#   cmake -S . -B fuzz-build -DCMAKE_CXX_COMPILER=clang++ -DVELTRASK_FUZZ=ON \
#         -DVELTRASK_SANITIZE=ON -DVELTRASK_TESTS=OFF -DVELTRASK_BENCHMARKS=OFF \
#         -DVELTRASK_FUZZ_PARSERS_PREFIX=PREFIX
#
# The system's libraries are built without instrumentation: a read past a buffer inside
# either parser goes unseen, and the fuzzer gets no coverage from their branches. These are
# the versions of the installed libtinyxml-dev and libpugixml-dev when there are, with
# Debian's patches (applied on unpacking) and Debian's configuration: TinyXML's three
# library sources with TIXML_USE_STL (debian/rules; its header defines it too), pugixml
# through its own CMake build with the default options. Debian's hardening flags are left
# out: _FORTIFY_SOURCE does not go with AddressSanitizer.
#
# The sources are unpacked in PREFIX/src (scripts/debian-source.sh); PREFIX/parsers.txt
# records the versions and the flags.
set -euo pipefail

if [ $# -ne 1 ] || [ -z "$1" ]; then
    echo "usage: $0 PREFIX" >&2
    exit 2
fi
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/.." && pwd)
mkdir -p "$1"
prefix=$(cd "$1" && pwd)

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi

cxx=${FUZZ_CXX:-clang++}
flags="-fsanitize=address,undefined -fno-sanitize-recover=undefined -fsanitize=fuzzer-no-link"
flags+=" -fno-omit-frame-pointer -g -O1 -fPIC"

# clang with its sanitizer and libFuzzer runtimes: a program that links the way the fuzz
# targets do.
links_fuzzer() {
    local probe
    probe=$(mktemp -d)
    printf '%s\n' '#include <cstddef>' '#include <cstdint>' \
        'extern "C" int LLVMFuzzerTestOneInput(const uint8_t*, size_t) { return 0; }' \
        >"$probe/probe.cpp"
    local ok=0
    "$cxx" -fsanitize=address,undefined,fuzzer "$probe/probe.cpp" -o "$probe/probe" \
        2>/dev/null || ok=1
    rm -rf "$probe"
    return $ok
}
if ! command -v "$cxx" >/dev/null || ! command -v cmake >/dev/null || ! links_fuzzer; then
    echo "$0: installing clang, its runtimes and cmake" >&2
    $SUDO apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends \
        clang libclang-rt-dev cmake make >&2
fi

src="$prefix/src"
mkdir -p "$src"
if [ -z "${DEBIAN_SOURCE_APT_DIR:-}" ]; then
    DEBIAN_SOURCE_APT_DIR=$(mktemp -d "${TMPDIR:-/tmp}/debian-source.XXXXXX")
    trap 'rm -rf "$DEBIAN_SOURCE_APT_DIR"' EXIT
fi
export DEBIAN_SOURCE_APT_DIR
# The installed version where the archives still have it, else their newest.
fetch() { bash "$root/scripts/debian-source.sh" --as-installed "$1" "$2" "$src"; }
tinyxml_src=$(fetch libtinyxml-dev tinyxml)
pugixml_src=$(fetch libpugixml-dev pugixml)
version_of() { dpkg-parsechangelog -l "$1/debian/changelog" -S Version; }

mkdir -p "$prefix/lib" "$prefix/include"

# TinyXML: the objects debian/rules puts in libtinyxml.a, and the one header it installs.
tinyxml_build="$prefix/build/tinyxml"
rm -rf "$tinyxml_build"
mkdir -p "$tinyxml_build"
objects=()
for unit in tinyxml tinyxmlparser tinyxmlerror; do
    # shellcheck disable=SC2086 # the flags are words
    "$cxx" $flags -DTIXML_USE_STL -c "$tinyxml_src/$unit.cpp" -o "$tinyxml_build/$unit.o"
    objects+=("$tinyxml_build/$unit.o")
done
rm -f "$prefix/lib/libtinyxml.a"
ar rcs "$prefix/lib/libtinyxml.a" "${objects[@]}"
install -m 644 "$tinyxml_src/tinyxml.h" "$prefix/include/"

# Debian's build runs TinyXML's own test program; so does this one, instrumented (its
# Latin-1 string literals draw warnings).
# shellcheck disable=SC2086
"$cxx" $flags -w -DTIXML_USE_STL "$tinyxml_src/xmltest.cpp" "$prefix/lib/libtinyxml.a" \
    -o "$tinyxml_build/xmltest"
rm -rf "$tinyxml_build/xmltestdir"
mkdir "$tinyxml_build/xmltestdir"
cp -a "$tinyxml_src"/utf8test*.xml "$tinyxml_build/xmltestdir/"
if ! (cd "$tinyxml_build/xmltestdir" && "$tinyxml_build/xmltest" >"$tinyxml_build/xmltest.log" 2>&1); then
    tail -n 40 "$tinyxml_build/xmltest.log" >&2
    echo "$0: TinyXML's own tests failed under the sanitizers" >&2
    exit 1
fi
tail -n 3 "$tinyxml_build/xmltest.log" >&2

# pugixml: its CMake build as debian/rules configures it, static only.
pugixml_build="$prefix/build/pugixml"
rm -rf "$pugixml_build"
cmake -S "$pugixml_src" -B "$pugixml_build" -DCMAKE_BUILD_TYPE=None \
    -DCMAKE_CXX_COMPILER="$cxx" -DCMAKE_CXX_FLAGS="$flags" \
    -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address,undefined" \
    -DCMAKE_INSTALL_PREFIX="$prefix" -DCMAKE_INSTALL_LIBDIR=lib \
    -DBUILD_SHARED_LIBS=OFF -DPUGIXML_USE_VERSIONED_LIBDIR=OFF -DPUGIXML_BUILD_TESTS=ON \
    >"$pugixml_build.configure.log"
cmake --build "$pugixml_build" -j"${FUZZ_BUILD_JOBS:-4}" >"$pugixml_build.build.log"
# Debian's build runs pugixml's tests too.
if ! (cd "$pugixml_src" && "$pugixml_build/pugixml-check" >"$pugixml_build.test.log" 2>&1); then
    tail -n 40 "$pugixml_build.test.log" >&2
    echo "$0: pugixml's own tests failed under the sanitizers" >&2
    exit 1
fi
tail -n 1 "$pugixml_build.test.log" >&2
cmake --install "$pugixml_build" >/dev/null

cat >"$prefix/parsers.txt" <<EOF
tinyxml $(version_of "$tinyxml_src")
pugixml $(version_of "$pugixml_src")
flags $flags
EOF
cat "$prefix/parsers.txt"
