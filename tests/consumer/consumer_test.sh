#!/usr/bin/env bash
# Builds the consumer project in tests/consumer/ with Ninja against Veltrask, the way a
# game's build uses it, and checks what the build does:
#   consumer_test.sh installed    <veltrask build dir> <veltrask source dir>
#       installs into a temporary prefix and finds the package there
#   consumer_test.sh subdirectory <veltrask build dir> <veltrask source dir>
#       adds the source tree with add_subdirectory()
# In both: the documents convert to the bytes the tool writes itself, the loader reads the
# converted files with ChunkFile, a second build converts nothing and touching one document
# reconverts that one only.
set -euo pipefail

mode=$1
build_dir=$(cd "$2" && pwd)
source_dir=$(cd "$3" && pwd)
consumer_dir=$source_dir/tests/consumer
# The library folder the build installs into (lib/<multiarch> on Debian).
libdir=$(sed -n 's/^CMAKE_INSTALL_LIBDIR:[A-Z]*=//p' "$build_dir/CMakeCache.txt")
jobs=4

work=$(mktemp -d "${TMPDIR:-/tmp}/veltrask-consumer.XXXXXX")
trap 'rm -rf "$work"' EXIT

fail() {
    echo "FAILED: $*" >&2
    exit 1
}

# The documents live in a copy, so that touching one leaves the repository alone.
mkdir "$work/docs"
cp "$source_dir"/examples/*.xml "$work/docs/"

# What the tool itself writes for each document (converted beside a copy of it).
mkdir "$work/direct"
cp "$work"/docs/*.xml "$work/direct/"
for document in "$work"/direct/*.xml; do
    "$build_dir/veltrask" "$document" >/dev/null
done

configure() { # <binary dir> <extra cmake arguments...>
    local binary=$1
    shift
    cmake -S "$consumer_dir" -B "$binary" -G Ninja -DCONSUMER_DOCUMENTS="$work/docs" "$@" \
        >"$work/configure.log" 2>&1
}

build() { # <binary dir>: the build's output on standard output
    ninja -C "$1" -j"$jobs" -v
}

# The conversion commands a build log shows, one per line: the output each one wrote.
conversions() {
    grep -o -- ' -o [^ ]*\.\(scene\|object\)' | sed 's/^ -o //' | xargs -r -n1 basename | sort
}

check_consumer() { # <binary dir>
    local binary=$1 log
    log=$(build "$binary") || { echo "$log" >&2; fail "first build of the consumer"; }
    [ "$(echo "$log" | conversions | tr '\n' ' ')" = "crate.object harbour.scene sparks.object " ] ||
        fail "first build did not convert each document once: $(echo "$log" | conversions | tr '\n' ' ')"

    for output in harbour.scene crate.object sparks.object; do
        [ -f "$binary/levels/$output" ] || fail "the build wrote no levels/$output"
        cmp "$binary/levels/$output" "$work/direct/$output" ||
            fail "$output from the build differs from what veltrask writes directly"
    done

    # A loader linking Veltrask::chunkfile gets no TinyXML on its link line.
    if ninja -C "$binary" -t commands loader | grep -i tinyxml; then
        fail "the loader links TinyXML"
    fi

    # The loader reads the scene names back in the order the document has them (a main
    # scene gives two scene chunks of one name), and the entity type of each object.
    local expected actual
    expected=$(grep -o '<SCENE name="[^"]*"' "$work/docs/harbour.xml" | sed 's/.*name="\(.*\)"/\1/')
    actual=$("$binary/loader" "$binary/levels/harbour.scene" | awk '$1 == "scene" { print $3 }' | uniq)
    [ "$actual" = "$expected" ] || fail "loader read scenes '$actual', the document has '$expected'"
    # Entity type codes of the format: a model is 1, an effect 6.
    [ "$("$binary/loader" "$binary/levels/crate.object")" = "object 1" ] || fail "crate.object is no model"
    [ "$("$binary/loader" "$binary/levels/sparks.object")" = "object 6" ] || fail "sparks.object is no effect"

    # The engine's own global types of the same names live beside the headers.
    [ "$("$binary/engine" "$binary/levels/harbour.scene")" = "engine: ok 0 2" ] ||
        fail "the engine with its own Vec3, BoundingBox, ChunkFile and Format"

    # Veltrask::convert brings what it links (TinyXML): a tool converting in-process writes
    # the same bytes.
    mkdir "$binary/inprocess-out"
    cp "$work/docs/harbour.xml" "$binary/inprocess-out/"
    "$binary/inprocess" "$binary/inprocess-out/harbour.xml" >/dev/null || fail "in-process conversion"
    cmp "$binary/inprocess-out/harbour.scene" "$work/direct/harbour.scene" ||
        fail "in-process conversion differs from what veltrask writes"

    # Nothing changed: nothing to do.
    log=$(build "$binary")
    grep -q "no work to do" <<<"$log" || { echo "$log" >&2; fail "second build did work"; }

    # One document touched: that one is converted again, the others stay as they are; its
    # bytes did not change, so the file keeps its time stamp and the step downstream of it
    # does not run again.
    local before_scene before_sparks before_crate
    before_scene=$(stat -c %y "$binary/levels/harbour.scene")
    before_sparks=$(stat -c %y "$binary/levels/sparks.object")
    before_crate=$(stat -c %y "$binary/levels/crate.object")
    sleep 0.01
    touch "$work/docs/crate.xml"
    log=$(build "$binary")
    [ "$(echo "$log" | conversions | tr '\n' ' ')" = "crate.object " ] ||
        { echo "$log" >&2; fail "touching crate.xml reconverted: $(echo "$log" | conversions | tr '\n' ' ')"; }
    [ "$(stat -c %y "$binary/levels/crate.object")" = "$before_crate" ] ||
        fail "crate.object with unchanged bytes got a new time stamp"
    if grep -q "crate.copy" <<<"$log"; then
        echo "$log" >&2
        fail "the step downstream of an unchanged crate.object ran again"
    fi
    [ "$(stat -c %y "$binary/levels/harbour.scene")" = "$before_scene" ] || fail "harbour.scene was rewritten"
    [ "$(stat -c %y "$binary/levels/sparks.object")" = "$before_sparks" ] || fail "sparks.object was rewritten"
    cmp "$binary/levels/crate.object" "$work/direct/crate.object" || fail "reconverted crate.object differs"
}

case $mode in
installed)
    prefix=$work/prefix
    cmake --install "$build_dir" --prefix "$prefix" >"$work/install.log" ||
        { cat "$work/install.log" >&2; fail "cmake --install"; }
    for path in bin/veltrask bin/chunkdump \
        include/veltrask/chunkfile.h include/veltrask/sceneformat.h include/veltrask/renderoctree.h \
        include/veltrask/veltrask.h include/veltrask/veltrask_version.h \
        "$libdir"/libveltrask-chunkfile.a "$libdir"/libveltrask-render.a "$libdir"/libveltrask-convert.a \
        lib/cmake/Veltrask/VeltraskConfig.cmake lib/cmake/Veltrask/VeltraskConfigVersion.cmake \
        lib/cmake/Veltrask/VeltraskTargets.cmake lib/cmake/Veltrask/VeltraskConvert.cmake \
        "$libdir"/pkgconfig/veltrask.pc "$libdir"/pkgconfig/veltrask-convert.pc \
        share/man/man1/veltrask.1.gz share/man/man1/chunkdump.1.gz \
        share/doc/veltrask/copyright share/doc/veltrask/changelog.gz \
        share/veltrask/bazel/veltrask.bzl share/veltrask/bazel/BUILD.bazel; do
        [ -f "$prefix/$path" ] || fail "not installed: $path"
    done

    # The version file accepts 2.x from 2.0 on, nothing else (2.0 broke the interface of 1.x).
    for wanted in 1.1 2.1 3.0; do
        if configure "$work/version-$wanted" -DCMAKE_PREFIX_PATH="$prefix" \
            -DCONSUMER_VELTRASK_VERSION=$wanted; then
            fail "find_package(Veltrask $wanted) accepted version 2.0"
        fi
    done

    configure "$work/build" -DCMAKE_PREFIX_PATH="$prefix" || { cat "$work/configure.log" >&2; fail "configure"; }
    check_consumer "$work/build"

    # Every public header compiles on its own from the install, and pkg-config gives what
    # the loader needs.
    for header in "$prefix"/include/veltrask/*.h; do
        echo "#include <veltrask/$(basename "$header")>" >"$work/header.cpp"
        c++ -std=c++17 -fsyntax-only -I"$prefix/include" "$work/header.cpp" ||
            fail "$(basename "$header") does not compile on its own"
    done
    export PKG_CONFIG_PATH=$prefix/$libdir/pkgconfig
    # shellcheck disable=SC2046
    c++ -std=c++17 -o "$work/pkgloader" "$consumer_dir/loader.cpp" $(pkg-config --cflags --libs veltrask) ||
        fail "loader does not build with pkg-config veltrask"
    cmp <("$work/pkgloader" "$work/direct/harbour.scene") <("$work/build/loader" "$work/direct/harbour.scene") ||
        fail "the pkg-config loader reads differently"

    # A project that enables no language finds the package and converts with the tool.
    mkdir "$work/nolang"
    cat >"$work/nolang/CMakeLists.txt" <<EOF
cmake_minimum_required(VERSION 3.16)
project(levels NONE)
find_package(Veltrask 2.0 REQUIRED)
veltrask_convert(levels OUTPUT_DIRECTORY levels SCENES $work/docs/harbour.xml)
EOF
    cmake -S "$work/nolang" -B "$work/nolang/build" -G Ninja -DCMAKE_PREFIX_PATH="$prefix" \
        >"$work/nolang.log" 2>&1 || { cat "$work/nolang.log" >&2; fail "find_package in a NONE project"; }
    ninja -C "$work/nolang/build" >"$work/nolang-build.log" 2>&1 ||
        { cat "$work/nolang-build.log" >&2; fail "converting in a NONE project"; }
    cmp "$work/nolang/build/levels/harbour.scene" "$work/direct/harbour.scene" ||
        fail "the NONE project's harbour.scene differs"

    # Asking for the converter library without its dependencies names every one missing,
    # at configure time.
    mkdir "$work/missing"
    cat >"$work/missing/CMakeLists.txt" <<EOF
cmake_minimum_required(VERSION 3.16)
project(tool CXX)
find_package(Veltrask 2.0 REQUIRED COMPONENTS convert)
EOF
    if cmake -S "$work/missing" -B "$work/missing/build" -G Ninja -DCMAKE_PREFIX_PATH="$prefix" \
        -DCMAKE_DISABLE_FIND_PACKAGE_pugixml=ON -DCMAKE_DISABLE_FIND_PACKAGE_PkgConfig=ON \
        >"$work/missing.log" 2>&1; then
        fail "find_package(Veltrask COMPONENTS convert) passed without TinyXML and pugixml"
    fi
    message=$(tr -s ' \n' '  ' <"$work/missing.log") # CMake wraps its messages
    [[ $message == *"tinyxml.pc"* && $message == *"pugixml (Debian: libpugixml-dev)"* ]] ||
        { cat "$work/missing.log" >&2; fail "the missing dependencies are not all named"; }

    # OPTIONS reach every conversion: with --werror a document with a warning fails the
    # build; without, the build passes and its log shows no progress line (-q).
    mkdir "$work/warned"
    cp "$work"/docs/*.xml "$work/warned/"
    sed -i 's|</SCENE>|<CUSTOM_NOTE/></SCENE>|' "$work/warned/harbour.xml"
    configure "$work/strict" -DCMAKE_PREFIX_PATH="$prefix" -DCONSUMER_DOCUMENTS="$work/warned" \
        -DCONSUMER_OPTIONS=--werror || { cat "$work/configure.log" >&2; fail "configure (strict)"; }
    if build "$work/strict" >"$work/strict.log" 2>&1; then
        fail "a warning under OPTIONS --werror did not fail the build"
    fi
    grep -q 'error: .*\[-Werror=unknown-element\]' "$work/strict.log" ||
        { cat "$work/strict.log" >&2; fail "the failed build does not show the warning as an error"; }
    configure "$work/lenient" -DCMAKE_PREFIX_PATH="$prefix" -DCONSUMER_DOCUMENTS="$work/warned" ||
        { cat "$work/configure.log" >&2; fail "configure (lenient)"; }
    build "$work/lenient" >"$work/lenient.log" 2>&1 || { cat "$work/lenient.log" >&2; fail "lenient build"; }
    if grep -q '^Converted: ' "$work/lenient.log"; then fail "the conversions were not quiet"; fi

    # An object document listed under SCENES fails the build and leaves no scene file.
    configure "$work/misfiled" -DCMAKE_PREFIX_PATH="$prefix" -DCONSUMER_MISFILED=ON ||
        { cat "$work/configure.log" >&2; fail "configure (misfiled)"; }
    if build "$work/misfiled" >"$work/misfiled.log" 2>&1; then
        fail "an object document converted as a scene did not fail the build"
    fi
    [ ! -e "$work/misfiled/levels/crate.scene" ] || fail "a misfiled document left levels/crate.scene"
    ;;
subdirectory)
    configure "$work/build" -DCONSUMER_VELTRASK_SOURCE="$source_dir" ||
        { cat "$work/configure.log" >&2; fail "configure"; }
    # Added as a subproject, every tool is there under its name and its namespaced alias.
    targets=$(ninja -C "$work/build" -t targets all)
    for target in veltrask chunkdump loader levels; do
        grep -q "^$target: " <<<"$targets" || fail "target $target is missing"
    done
    check_consumer "$work/build"
    ;;
*)
    fail "unknown mode $mode"
    ;;
esac
echo "consumer ($mode): all checks passed"
