#!/bin/sh
# Runs a Windows program under Wine in a prefix of its own, without Wine's debugging
# messages on standard error (which the tests read as the program's):
#
#   scripts/wine-run.sh PREFIX_DIR PROGRAM.exe [ARGUMENT...]
#
# The cross build's tests run through it (cmake/mingw-w64.cmake). The first run makes the
# prefix (about ten seconds); `WINEPREFIX=PREFIX_DIR wineserver -k` stops its server.
prefix=$1
shift
mkdir -p "$prefix"
WINEPREFIX=$(cd "$prefix" && pwd)
export WINEPREFIX
export WINEDEBUG=-all
# No Wine Mono or Gecko installer dialogs, and no display needed: console programs only.
export WINEDLLOVERRIDES="mscoree,mshtml="
unset DISPLAY
if [ ! -f "$WINEPREFIX/system.reg" ]; then
    # One process makes the prefix; the others wait for it instead of making it too.
    (
        flock 9
        [ -f "$WINEPREFIX/system.reg" ] || wineboot -i >/dev/null 2>&1
    ) 9>"$WINEPREFIX.lock"
fi
# Wine maps the shared user data at a fixed address as it starts; with the address space
# laid out at random, now and then (about once in a thousand starts here) something else
# already sits there and wine ends at once with status 1 and no output ("failed to map the
# shared user data"). Without the randomisation (inherited by the programs it starts) it
# never does.
if setarch "$(uname -m)" -R true 2>/dev/null; then
    exec setarch "$(uname -m)" -R wine "$@"
fi
exec wine "$@"
