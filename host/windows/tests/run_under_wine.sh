#!/usr/bin/env bash
# Runs the Windows host's tests under wine, on a private X screen larger than the biggest window
# they make (Windows caps a new window at the screen size), in a wine prefix of the build's own.
#   run_under_wine.sh <folder of host_tests.exe> [case filter]
set -euo pipefail
bin=$(cd "$1" && pwd)
export WINEPREFIX="$bin/wineprefix" WINEARCH=win64 WINEDEBUG=-all
# No .NET or HTML engine: the prefix is made faster and nothing here needs them.
export WINEDLLOVERRIDES="mscoree,mshtml="
exec xvfb-run -a -s "-screen 0 2560x1600x24 -nolisten tcp" bash -c '
  set -u
  if [ ! -f "$WINEPREFIX/system.reg" ]; then
    wineboot --init >/dev/null 2>&1
  fi
  # With no window manager on the screen, wine would wait seconds for one on every window it
  # shows or hides; unmanaged windows skip that wait.
  if ! grep -qs "\"Managed\"=\"N\"" "$WINEPREFIX/user.reg"; then
    wine reg add "HKCU\\Software\\Wine\\X11 Driver" /v Managed /d N /f >/dev/null 2>&1
  fi
  cd "$1"
  status=0
  wine ./host_tests.exe ${2:+"$2"} || status=$?
  wineserver -k 2>/dev/null || true
  exit $status
' _ "$bin" "${2:-}"
