#!/usr/bin/env bash
# Compares the Windows build, run under Wine, with the Linux build: every example, fixture
# and fuzzing seed (scripts/compare-builds.sh: output bytes, standard output and error,
# exit status, the converter's forms and chunkdump's), plus a generated scene whose
# thousands of transformations (fractional angles of every size, scalings, translations,
# half of the entities static so that the spatial tree is built) show whether both
# systems' floating point gives the same bytes.
#
#   scripts/compare-windows.sh LINUX_BUILD_DIR WINDOWS_BUILD_DIR
#
# Exit status 0 when everything matches. Stops the Wine server of the Windows build's
# prefix at the end.
set -euo pipefail
cd "$(dirname "$0")/.."
linux=$1 windows=$2
work=$(mktemp -d)
trap 'rm -rf "$work"; WINEPREFIX=$(cd "$windows" && pwd)/wine wineserver -k 2>/dev/null || true' EXIT

awk -v count=20000 'BEGIN {
    seed = 12345
    printf "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<SCENE name=\"transforms\" type=\"main\">\n"
    printf "  <CAMERASET>\n    <CAMERA name=\"c\" type=\"persp\">\n"
    printf "      <SETTINGS fov=\"60\" ratio=\"1.333\" near=\"0.5\" far=\"5000\"/>\n"
    printf "      <TRANSFORMATION><TRANSLATION x=\"0\" y=\"250\" z=\"-400\"/>"
    printf "<ROTATION x=\"30.25\" y=\"-0.001\" z=\"1e-3\"/><SCALING x=\"1\" y=\"1\" z=\"1\"/>"
    printf "</TRANSFORMATION>\n    </CAMERA>\n  </CAMERASET>\n  <ENTITYSET>\n"
    for (i = 0; i < count; i++) {
        printf "    <ENTITY name=\"e%d\" type=\"model\" static=\"%s\">\n", i, i % 2 ? "false" : "true"
        printf "      <TRANSFORMATION>\n"
        printf "        <TRANSLATION x=\"%s\" y=\"%s\" z=\"%s\"/>\n", n(100000), n(1000), n(100000)
        printf "        <ROTATION x=\"%s\" y=\"%s\" z=\"%s\"/>\n", n(720), n(720 * 50), n(0.01)
        printf "        <SCALING x=\"%s\" y=\"%s\" z=\"%s\"/>\n", p(8), p(8), p(0.5)
        printf "      </TRANSFORMATION>\n"
        x = r() * 2000 - 1000; z = r() * 2000 - 1000; s = 1 + r() * 40
        printf "      <CUSTOM_BBOX minx=\"%.4f\" miny=\"0\" minz=\"%.4f\" maxx=\"%.4f\" maxy=\"%.3f\" maxz=\"%.4f\"/>\n", x - s, z - s, x + s, 2 * s, z + s
        printf "      <MODEL filename=\"models/m%d.mdl\"/>\n    </ENTITY>\n", i % 97
    }
    printf "  </ENTITYSET>\n  <SETTINGS><CAMERA name=\"c\"/></SETTINGS>\n</SCENE>\n"
}
# Numbers from a fixed generator (the same text on every machine and awk).
function r() { seed = (seed * 1103515245 + 12345) % 2147483648; return seed / 2147483648 }
function n(range,    d) { d = int(r() * 7) + 1; return sprintf("%." d "f", (r() * 2 - 1) * range) }
function p(range,    d) { d = int(r() * 6) + 1; return sprintf("%." d "f", 0.001 + r() * range) }
' >"$work/transforms.xml"

# The scene converts: a comparison of two refusals would show nothing.
"$linux/veltrask" -q -o "$work/transforms.scene" "$work/transforms.xml"
bash scripts/compare-builds.sh "$linux" "$windows" "$work/transforms.xml"
