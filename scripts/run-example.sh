#!/usr/bin/env bash
# Sets up a Debian machine, builds veltrask and converts the shipped example level and
# objects into out/example/ (harbour.scene, crate.object, sparks.object).
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j"$(nproc)" --target veltrask

mkdir -p out/example
cp examples/*.xml out/example/
cd out/example
../../build/veltrask            # batch mode: every *.xml* entry of the directory
ls -l ./*.scene ./*.object
