#!/usr/bin/env bash
# Sets up a Debian machine, builds the project and runs the whole test suite twice:
# once plainly (build/) and once with AddressSanitizer and UndefinedBehaviorSanitizer
# (build-asan/), so memory and undefined-behaviour faults fail the run; then the Windows
# build (build-windows/, cross-built with MinGW-w64): its tests under Wine, its zip, and
# every document of the corpus converted by it and by the Linux build, compared.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh

jobs=$(nproc)

# pugixml's Debian source, of the installed version, compiled into the reader of both builds
# (its calls inlined; the library itself as a fallback for builds without it).
pugixml_src=$(bash scripts/debian-source.sh --as-installed libpugixml-dev pugixml "$PWD/build-deps/src")

cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_EXPORT_COMPILE_COMMANDS=ON \
    -DVELTRASK_PUGIXML_SOURCE="$pugixml_src"
cmake --build build -j"$jobs"
# The house rules the compiler does not check: formatting, lengths of functions and files.
bash scripts/check-style.sh build
ctest --test-dir build --output-on-failure -j"$jobs"

cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug -DVELTRASK_SANITIZE=ON -DVELTRASK_BENCHMARKS=OFF \
    -DVELTRASK_PUGIXML_SOURCE="$pugixml_src"
cmake --build build-asan -j"$jobs"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    ctest --test-dir build-asan --output-on-failure -j"$jobs"

# Windows: the cross build and its tests under Wine, the zip a Windows user gets, and the
# same bytes, output and statuses as the Linux build over the whole corpus (which stops
# the Wine server of the build's prefix when it ends).
bash scripts/build-windows.sh build-windows
ctest --test-dir build-windows --output-on-failure -j"$jobs"
bash tests/packaging/windows_zip_test.sh build build-windows .
bash scripts/compare-windows.sh build build-windows
