#!/usr/bin/env bash
# Fetches and unpacks the Debian source package PACKAGE into DEST_DIR with `apt-get source`
# (which applies the package's own patches), and prints the unpacked folder.
#
#   scripts/debian-source.sh PACKAGE[=VERSION|/RELEASE] DEST_DIR
#   scripts/debian-source.sh --as-installed BINARY PACKAGE DEST_DIR
#
# With --as-installed, the version of PACKAGE that the installed binary package BINARY was
# built from, while the archives still have it; else (BINARY not installed, or its version
# gone from the archives) the newest.
#
# The machine's APT configuration usually names only binary archives, and its lists belong
# to the system. So the source indexes are fetched into a private APT state: a sources file
# of `Types: deb-src` entries made from the archives the machine already uses (the deb822
# files in sources.list.d and the one-line entries in sources.list and sources.list.d/*.list;
# files apt itself ignores, and entries marked `Enabled: no`, are left out), its own lists and
# cache. Nothing under /etc/apt or /var/lib/apt/lists is written.
#
# The private state lives in DEBIAN_SOURCE_APT_DIR when that is set (kept, so that later runs
# reuse the lists), else in a temporary folder removed on exit.
set -euo pipefail

usage() {
    echo "usage: $0 [--as-installed BINARY] PACKAGE[=VERSION|/RELEASE] DEST_DIR" >&2
    exit 2
}
if [ $# -eq 4 ] && [ "$1" = "--as-installed" ]; then
    # The source version of an installed package ("source=version"), tried first.
    version=$(dpkg-query -W -f='${db:Status-Abbrev} ${source:Version}' "$2" 2>/dev/null |
        awk '$1 == "ii" { print $2 }')
    if [ -n "$version" ]; then
        if bash "$0" "$3=$version" "$4"; then exit 0; fi
        echo "$0: $3=$version is no longer in the archives; fetching the newest $3" >&2
    fi
    exec bash "$0" "$3" "$4"
fi
[ $# -eq 2 ] || usage
package=$1
dest=$2
if [ -z "$package" ] || [ -z "$dest" ]; then usage; fi

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi

# dpkg-source unpacks the package and applies its patches; dpkg-parsechangelog checks the
# version of a folder unpacked before. Installed the system's way when missing (updating the
# system's lists only when the install cannot do without).
if ! command -v dpkg-source >/dev/null || ! command -v dpkg-parsechangelog >/dev/null; then
    echo "$0: installing dpkg-dev (dpkg-source)" >&2
    if ! DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends \
        dpkg-dev >&2; then
        $SUDO apt-get update -qq >&2
        DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends \
            dpkg-dev >&2
    fi
fi

etc_apt=$(apt-config shell D Dir::Etc/d | sed -n "s/^D='\(.*\)'$/\1/p")
source_list=$(apt-config shell F Dir::Etc::SourceList/f | sed -n "s/^F='\(.*\)'$/\1/p")
source_parts=$(apt-config shell P Dir::Etc::SourceParts/d | sed -n "s/^P='\(.*\)'$/\1/p")
etc_apt=${etc_apt:-/etc/apt/}
source_list=${source_list:-${etc_apt}sources.list}
source_parts=${source_parts:-${etc_apt}sources.list.d/}

if [ -n "${DEBIAN_SOURCE_APT_DIR:-}" ]; then
    state=$DEBIAN_SOURCE_APT_DIR
    mkdir -p "$state"
else
    state=$(mktemp -d "${TMPDIR:-/tmp}/debian-source.XXXXXX")
    trap 'rm -rf "$state"' EXIT
fi
state=$(cd "$state" && pwd)
# apt downloads as its sandbox user where it can: let it reach the lists.
chmod 755 "$state"
mkdir -p "$state/lists/partial" "$state/cache/archives/partial"

# deb822 stanzas in, deb-src stanzas out: the archive's fields are kept (URIs, Suites,
# Components, Signed-By with an inline key, Trusted, Check-Valid-Until, ...), the types
# become deb-src, and what only concerns binary packages is dropped.
deb822_to_src() {
    awk '
        function flush() {
            if (n > 0 && enabled && (types ~ /(^|[ \t])deb(-src)?([ \t]|$)/)) {
                print "Types: deb-src"
                for (i = 1; i <= n; i++)
                    print lines[i]
                print ""
            }
            n = 0; enabled = 1; types = ""; keep = 0
        }
        BEGIN { n = 0; enabled = 1; types = ""; keep = 0 }
        /^#/ { next }
        /^[ \t]*$/ { flush(); next }
        /^[ \t]/ { if (keep) lines[++n] = $0; next }
        {
            field = tolower(substr($0, 1, index($0, ":") - 1))
            value = substr($0, index($0, ":") + 1)
            gsub(/^[ \t]+|[ \t]+$/, "", value)
            keep = 0
            if (field == "types") { types = value; next }
            if (field == "enabled") { if (tolower(value) == "no") enabled = 0; next }
            if (field ~ /^(architectures|architectures-add|architectures-remove|languages|targets)$/)
                next
            keep = 1
            lines[++n] = $0
        }
        END { flush() }
    ' "$@"
}

# One-line entries ("deb [opt=value ...] URI SUITE [COMPONENT...]") as deb-src stanzas.
oneline_to_src() {
    awk '
        function fieldname(option,    parts, k, m, name) {
            m = split(option, parts, "-")
            name = ""
            for (k = 1; k <= m; k++)
                name = name (k > 1 ? "-" : "") toupper(substr(parts[k], 1, 1)) substr(parts[k], 2)
            return name
        }
        {
            sub(/(^|[ \t])#.*$/, "")
            if ($0 ~ /^[ \t]*$/) next
            if ($1 != "deb" && $1 != "deb-src") next
            line = $0
            sub(/^[ \t]*deb(-src)?[ \t]+/, "", line)
            options = ""
            if (substr(line, 1, 1) == "[") {
                close_at = index(line, "]")
                if (close_at == 0) next
                options = substr(line, 2, close_at - 2)
                line = substr(line, close_at + 1)
            }
            m = split(line, words, /[ \t]+/)
            w = 0
            for (k = 1; k <= m; k++)
                if (words[k] != "") rest[++w] = words[k]
            if (w < 2) next
            if (rest[1] ~ /^cdrom:/) next
            print "Types: deb-src"
            print "URIs: " rest[1]
            print "Suites: " rest[2]
            components = ""
            for (k = 3; k <= w; k++)
                components = components (k > 3 ? " " : "") rest[k]
            if (components != "")
                print "Components: " components
            m = split(options, opts, /[ \t]+/)
            for (k = 1; k <= m; k++) {
                eq = index(opts[k], "=")
                if (eq == 0) continue
                name = tolower(substr(opts[k], 1, eq - 1))
                value = substr(opts[k], eq + 1)
                if (name ~ /[+-]$/ || name ~ /^(arch|lang|target)$/) continue
                gsub(/,/, " ", value)
                print fieldname(name) ": " value
            }
            print ""
        }
    ' "$@"
}

# Stanzas that came out the same (a deb and a deb-src entry of one archive) once only.
unique_stanzas() {
    awk 'BEGIN { RS = ""; ORS = "\n\n" } !seen[$0]++'
}

sources="$state/deb-src.sources"
{
    if [ -f "$source_list" ]; then oneline_to_src "$source_list"; fi
    for f in "$source_parts"*.list; do
        if [ -f "$f" ]; then oneline_to_src "$f"; fi
    done
    for f in "$source_parts"*.sources; do
        if [ -f "$f" ]; then deb822_to_src "$f"; fi
    done
} | unique_stanzas >"$sources"
if ! grep -q '^URIs:' "$sources"; then
    echo "$0: no package archive in the APT configuration ($source_list, $source_parts)" >&2
    exit 1
fi

# The update hooks of the system (refreshing other caches) are not this state's business.
cat >"$state/apt.conf" <<'EOF'
#clear APT::Update::Pre-Invoke;
#clear APT::Update::Post-Invoke;
#clear APT::Update::Post-Invoke-Success;
EOF
apt_options=(
    -c "$state/apt.conf"
    -o "Dir::Etc::SourceList=$sources"
    -o "Dir::Etc::SourceParts=/dev/null"
    -o "Dir::State::Lists=$state/lists"
    -o "Dir::Cache=$state/cache"
)

# An archive without source indexes only warns; the package is looked for in the others.
if ! apt-get "${apt_options[@]}" update -q >&2; then
    echo "$0: some source indexes could not be fetched" >&2
fi

mkdir -p "$dest"
dest=$(cd "$dest" && pwd)

# The .dsc names the source package and its version without the epoch, hence the folder
# dpkg-source makes: <source>-<upstream version> (without the Debian revision). Asked from
# an empty folder: files already downloaded are not listed.
mkdir -p "$state/empty"
dsc=$(cd "$state/empty" && apt-get "${apt_options[@]}" source --print-uris -qq "$package" |
    awk '$2 ~ /\.dsc$/ { print $2; exit }') || true
if [ -z "$dsc" ]; then
    echo "$0: no source package for $package in the configured archives" >&2
    exit 1
fi
name=${dsc%%_*}
version=${dsc#*_}
version=${version%.dsc}
upstream=$version
case "$upstream" in *-*) upstream=${upstream%-*} ;; esac
folder="$dest/$name-$upstream"

# apt-get source leaves a folder unpacked before as it is: it must be this version.
if [ -d "$folder" ]; then
    have=$(dpkg-parsechangelog -l "$folder/debian/changelog" -S Version 2>/dev/null || true)
    if [ "${have#*:}" != "$version" ]; then
        echo "$0: $folder holds version ${have:-unknown}, not $version; remove it first" >&2
        exit 1
    fi
fi
(cd "$dest" && apt-get "${apt_options[@]}" source -q "$package" >&2)
if [ ! -d "$folder/debian" ]; then
    echo "$0: $folder was not unpacked" >&2
    exit 1
fi
echo "$folder"
