#!/usr/bin/env bash
# Runs the Windows host's tests under wine, on a private X screen larger than the biggest window
# they make (Windows caps a new window at the screen size), in a wine prefix of the build's own.
#   run_under_wine.sh <folder of host_tests.exe> [case filter]
set -euo pipefail
bin=$(cd "$1" && pwd)
filter=${2:-}
export WINEPREFIX="$bin/wineprefix" WINEARCH=win64 WINEDEBUG=-all
# No .NET or HTML engine: the prefix is made faster and nothing here needs them.
export WINEDLLOVERRIDES="mscoree,mshtml="

# The X server picks a free display itself and names it once it is ready, so that X servers
# started at the same moment by other tests never race for one number.
xvfb_log=$(mktemp)
coproc XVFB { exec Xvfb -displayfd 1 -screen 0 2560x1600x24 -nolisten tcp 2>"$xvfb_log"; }
xvfb_pid=$XVFB_PID
trap 'wineserver -k 2>/dev/null || true; kill "$xvfb_pid" 2>/dev/null || true; rm -f "$xvfb_log"' EXIT
if ! read -r -t 60 display <&"${XVFB[0]}"; then
  echo "Xvfb did not start:"; cat "$xvfb_log"; exit 1
fi
export DISPLAY=":$display"

if [ ! -f "$WINEPREFIX/system.reg" ]; then
  wineboot --init >/dev/null 2>&1
fi
# With no window manager on the screen, wine would wait seconds for one on every window it shows
# or hides; unmanaged windows skip that wait.
if ! grep -qs "\"Managed\"=\"N\"" "$WINEPREFIX/user.reg"; then
  wine reg add "HKCU\\Software\\Wine\\X11 Driver" /v Managed /d N /f >/dev/null 2>&1
fi
cd "$bin"
wine ./host_tests.exe ${filter:+"$filter"}
