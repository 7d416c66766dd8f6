#!/usr/bin/env bash
# Installs what building and testing the project needs on a Debian machine.
# Run as root (or with sudo available); safe to run again.
set -euo pipefail

packages=(
    g++ cmake make pkg-config
    libtinyxml-dev                       # the XML parser
    libpugixml-dev                       # the fast XML reader (TinyXML stays the reference)
    libgtest-dev libgmock-dev            # tests
    libbenchmark-dev                     # benchmarks
    libcli11-dev nlohmann-json3-dev      # the command lines, JSON output and diagnostics
    librsvg2-bin                         # renders chunkdump's SVG pictures to PNG
    locales                              # a comma-decimal locale for the locale test
    ninja-build                          # the consumer project's builds
    dpkg-dev                             # cpack -G DEB works out the package's dependencies
    lintian                              # Debian's checks of the package
    man-db groff-base                    # renders and checks the man pages
    bazel-bootstrap                      # the Bazel build and the rules' tests (run offline)
    nginx-light                          # the Bazel remote cache test's own HTTP cache server
    libxml2-utils                        # xmllint: checks the examples against docs/veltrask.xsd
    clang-format clang-tidy              # the house rules of the source (scripts/check-style.sh)
    chromium nodejs                      # the browser tests of chunkdump --html (tests/browser)
)

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi

missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
    $SUDO apt-get update -qq
    # RUNLEVEL=1: the packages' services are not started (nginx-light would start a system
    # web server; the remote cache test runs a private one of its own).
    $SUDO env RUNLEVEL=1 DEBIAN_FRONTEND=noninteractive \
        apt-get install -y -qq --no-install-recommends "${missing[@]}"
    # Where a service manager started the system nginx anyway, it is stopped and disabled.
    if [[ " ${missing[*]} " == *" nginx-light "* ]]; then
        if [ -d /run/systemd/system ]; then
            $SUDO systemctl disable --now nginx.service >/dev/null 2>&1 || true
        elif command -v invoke-rc.d >/dev/null; then
            $SUDO invoke-rc.d nginx stop >/dev/null 2>&1 || true
            $SUDO update-rc.d nginx disable >/dev/null 2>&1 || true
        fi
    fi
fi

# The locale test converts under a locale whose decimal separator is a comma.
if ! locale -a 2>/dev/null | grep -qi '^de_DE\.utf-\?8$'; then
    $SUDO sed -i 's/^# *\(de_DE.UTF-8 UTF-8\)/\1/' /etc/locale.gen
    grep -q '^de_DE.UTF-8 UTF-8' /etc/locale.gen || echo 'de_DE.UTF-8 UTF-8' | $SUDO tee -a /etc/locale.gen >/dev/null
    $SUDO locale-gen >/dev/null
fi

# The browser tests drive chromium with the npm packages of tests/browser/package-lock.json
# (puppeteer-core, which downloads no browser of its own). Debian's nodejs comes without
# npm; a node that brings its own keeps it.
if ! command -v npm >/dev/null 2>&1; then
    DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends npm
fi
browser_tests="$(cd "$(dirname "$0")/.." && pwd)/tests/browser"
# Installed again whenever the lock file differs from the one installed last.
if ! cmp -s "$browser_tests/package-lock.json" "$browser_tests/node_modules/.installed-lock.json"; then
    (cd "$browser_tests" && npm ci --no-audit --no-fund --loglevel=error &&
        cp package-lock.json node_modules/.installed-lock.json)
fi
