#!/usr/bin/env bash
# The real client against the local sample backend on a private X server: its first window is
# mapped and, once drawn, shows more than a blank background. The screenshot is kept in
# <screenshot dir>/e2e-first-window.png.
#   first_window.sh <nestova> <nestova_sample_backend> <first_window_probe> <screenshot dir>
set -euo pipefail
client=$1 backend=$2 probe=$3 shots=$4
mkdir -p "$shots"

work=$(mktemp -d)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# A private X server on a free display; it names the display once it is ready.
coproc XVFB { exec Xvfb -displayfd 1 -screen 0 1400x900x24 -nolisten tcp 2>"$work/xvfb.log"; }
pids+=("$XVFB_PID")
if ! read -r -t 30 display <&"${XVFB[0]}"; then
  echo "Xvfb did not start:"; cat "$work/xvfb.log"; exit 1
fi
export DISPLAY=":$display"

# A fresh profile: nothing of an earlier run or of the machine's user.
export HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" XDG_DATA_HOME="$work/home/.local/share" \
  XDG_CACHE_HOME="$work/home/.cache" XDG_RUNTIME_DIR="$work/runtime"
mkdir -p "$HOME" "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"

# The backend writes the client's settings once it listens.
"$backend" --quiet --env-file "$work/env" &
pids+=("$!")
for _ in $(seq 300); do
  [ -s "$work/env" ] && break
  kill -0 "${pids[-1]}" 2>/dev/null || { echo "the sample backend ended"; exit 1; }
  sleep 0.1
done
[ -s "$work/env" ] || { echo "the sample backend did not start"; exit 1; }
set -a; . "$work/env"; set +a

export QT_QPA_PLATFORM=xcb

"$probe" --timeout-ms 90000 --screenshot "$shots/e2e-first-window.png" -- "$client"
