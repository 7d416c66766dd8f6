#!/usr/bin/env bash
# Builds the Debian package in the build directory and installs it system-wide with
# dpkg -i, runs the installed tools and shows their man pages, then removes the package
# again (pass --keep to leave it installed). Needs root (or sudo) and a configured,
# built build directory:
#   bash scripts/check-deb.sh [build-dir] [--keep]
set -euo pipefail
cd "$(dirname "$0")/.."

build=build
keep=0
for argument in "$@"; do
    case $argument in
    --keep) keep=1 ;;
    *) build=$argument ;;
    esac
done

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi

cmake --build "$build"
(cd "$build" && cpack -G DEB)
deb=$(ls -t "$build"/veltrask_*.deb | head -1)
echo "== $deb"
dpkg-deb -f "$deb" Package Version Depends

$SUDO dpkg -i "$deb"
if [ $keep = 0 ]; then trap '$SUDO dpkg -r veltrask >/dev/null' EXIT; fi

echo "== installed"
command -v veltrask chunkdump
veltrask --version
chunkdump --version
MANWIDTH=80 man -P cat veltrask | head -12
MANWIDTH=80 man -P cat chunkdump | head -12
