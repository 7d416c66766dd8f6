#!/usr/bin/env bash
# Cross-builds veltrask.exe and chunkdump.exe for 64-bit Windows on a Debian machine, with
# MinGW-w64, and their tests, which run under Wine:
#
#   scripts/build-windows.sh [BUILD_DIR]        (default: build-windows)
#   ctest --test-dir build-windows              the tests, through Wine
#   cmake --build build-windows --target package    the zip for Windows users
#
# Installs what it needs (as root, or with sudo): the MinGW-w64 compilers with the POSIX
# thread model, Wine, CMake, and the header-only CLI11 and nlohmann-json. The libraries the
# programs link are built for Windows from Debian's sources, the versions of the installed
# Linux packages where the archives still have them: TinyXML and pugixml fetched with
# `apt-get source` through a private source list (scripts/debian-source.sh; the system's
# lists are left alone), GoogleTest from Debian's googletest package (/usr/src/googletest).
# They go into BUILD_DIR/deps (VELTRASK_WINDOWS_DEPS chooses another place) and are
# built once: deps/versions.txt records what was built, and a later run reuses them while
# it matches.
#
# JOBS sets the build's parallel jobs (default: the number of processors).
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/.." && pwd)
build=${1:-build-windows}
mkdir -p "$build"
build=$(cd "$build" && pwd)
deps=${VELTRASK_WINDOWS_DEPS:-$build/deps}
mkdir -p "$deps"
deps=$(cd "$deps" && pwd)
jobs=${JOBS:-$(nproc)}
triple=x86_64-w64-mingw32

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi

packages=(
    g++-mingw-w64-x86-64-posix # the compilers, with std::thread (the POSIX thread model)
    wine wine64                # runs the tests and the comparison with the Linux build
    cmake make pkg-config dpkg-dev
    libcli11-dev nlohmann-json3-dev # header-only: the same headers serve both systems
    libtinyxml-dev libpugixml-dev   # only to know which versions the Linux build uses
    googletest                      # GoogleTest's sources, built for Windows below
    groff-base                      # the manual pages as plain text, for the zip
    unzip bsdutils                  # the zip's test; script(1) gives Wine a console
)
missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
    echo "$0: installing ${missing[*]}" >&2
    $SUDO apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends \
        "${missing[@]}" >&2
fi

cc=$triple-gcc-posix
cxx=$triple-g++-posix
ar=$triple-gcc-ar-posix
toolchain=$root/cmake/mingw-w64.cmake
# The flags the project's own code is built with, for the same floating-point results.
flags="-O2 -ffp-contract=off"

installed_version() {
    dpkg-query -W -f='${source:Version}' "$1" 2>/dev/null || echo none
}
wanted=$(
    echo "compiler $($cxx -dumpfullversion) $(installed_version g++-mingw-w64-x86-64-posix)"
    echo "flags $flags"
    echo "tinyxml $(installed_version libtinyxml-dev)"
    echo "pugixml $(installed_version libpugixml-dev)"
    echo "googletest $(installed_version googletest)"
    echo "cli11 $(installed_version libcli11-dev)"
    echo "nlohmann-json $(installed_version nlohmann-json3-dev)"
)

build_deps() {
    rm -rf "$deps/include" "$deps/lib" "$deps/share" "$deps/build"
    mkdir -p "$deps/src" "$deps/include" "$deps/lib/pkgconfig" "$deps/share/cmake" "$deps/build"
    local apt_state
    apt_state=$(mktemp -d "${TMPDIR:-/tmp}/debian-source.XXXXXX")
    # shellcheck disable=SC2064 # the folder is known now
    trap "rm -rf '$apt_state'" RETURN
    export DEBIAN_SOURCE_APT_DIR=$apt_state
    local tinyxml_src pugixml_src
    tinyxml_src=$(bash "$root/scripts/debian-source.sh" --as-installed libtinyxml-dev tinyxml "$deps/src")
    pugixml_src=$(bash "$root/scripts/debian-source.sh" --as-installed libpugixml-dev pugixml "$deps/src")

    # TinyXML as Debian builds it (debian/rules): its three library sources with
    # TIXML_USE_STL, one static library, one header, and a pkg-config file like Debian's.
    local objects=() unit
    for unit in tinyxml tinyxmlparser tinyxmlerror; do
        # shellcheck disable=SC2086 # the flags are words
        $cxx $flags -DTIXML_USE_STL -c "$tinyxml_src/$unit.cpp" -o "$deps/build/$unit.o"
        objects+=("$deps/build/$unit.o")
    done
    $ar rcs "$deps/lib/libtinyxml.a" "${objects[@]}"
    install -m 644 "$tinyxml_src/tinyxml.h" "$deps/include/"
    cat >"$deps/lib/pkgconfig/tinyxml.pc" <<EOF
prefix=$deps
libdir=\${prefix}/lib
includedir=\${prefix}/include

Name: TinyXml
Description: TinyXML, built for Windows from Debian's source
Version: $(dpkg-parsechangelog -l "$tinyxml_src/debian/changelog" -S Version)
Libs: -L\${libdir} -ltinyxml
Cflags: -I\${includedir} -DTIXML_USE_STL
EOF

    # pugixml through its own CMake build, static, its default options as Debian's.
    cmake -S "$pugixml_src" -B "$deps/build/pugixml" -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
        -DCMAKE_BUILD_TYPE=None -DCMAKE_CXX_FLAGS="$flags" -DCMAKE_INSTALL_PREFIX="$deps" \
        -DCMAKE_INSTALL_LIBDIR=lib -DBUILD_SHARED_LIBS=OFF -DPUGIXML_USE_VERSIONED_LIBDIR=OFF \
        >"$deps/build/pugixml.configure.log"
    cmake --build "$deps/build/pugixml" -j"$jobs" >"$deps/build/pugixml.build.log"
    cmake --install "$deps/build/pugixml" >/dev/null

    # GoogleTest and GoogleMock from Debian's sources.
    cmake -S /usr/src/googletest -B "$deps/build/googletest" -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
        -DCMAKE_BUILD_TYPE=None -DCMAKE_CXX_FLAGS="$flags" -DCMAKE_INSTALL_PREFIX="$deps" \
        -DCMAKE_INSTALL_LIBDIR=lib -DBUILD_SHARED_LIBS=OFF >"$deps/build/googletest.configure.log"
    cmake --build "$deps/build/googletest" -j"$jobs" >"$deps/build/googletest.build.log"
    cmake --install "$deps/build/googletest" >/dev/null

    # The header-only libraries, with their CMake packages (which find the headers relative
    # to themselves).
    cp -a /usr/include/CLI /usr/include/nlohmann "$deps/include/"
    cp -a /usr/share/cmake/CLI11 /usr/share/cmake/nlohmann_json "$deps/share/cmake/"

    echo "$wanted" >"$deps/versions.txt"
    unset DEBIAN_SOURCE_APT_DIR
}

if [ ! -f "$deps/versions.txt" ] || [ "$(cat "$deps/versions.txt")" != "$wanted" ]; then
    echo "$0: building the dependencies for Windows in $deps" >&2
    build_deps
fi

cmake -S "$root" -B "$build" -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
    -DVELTRASK_WINDOWS_DEPS="$deps" -DCMAKE_BUILD_TYPE=RelWithDebInfo >"$build/configure.log" ||
    { tail -n 30 "$build/configure.log" >&2; exit 1; }
cmake --build "$build" -j"$jobs"
ls -l "$build/veltrask.exe" "$build/chunkdump.exe"
