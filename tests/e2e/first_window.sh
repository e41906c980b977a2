#!/usr/bin/env bash
# The real client against the local sample backend on a private X server: its first window is
# mapped and, once drawn, shows the first-run intro (its violet "Next" button); the arrow keys
# turn the intro's pages, checked on screenshots of the real window. The screenshots are kept in
# <screenshot dir>/e2e-*.png.
#   first_window.sh <nestova> <nestova_sample_backend> <first_window_probe> <screenshot dir>
set -euo pipefail
client=$1 backend=$2 probe=$3 shots=$4
mkdir -p "$shots"

. "$(dirname "$0")/harness.sh"
start_display

# A fresh profile: nothing of an earlier run or of the machine's user.
export HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" XDG_DATA_HOME="$work/home/.local/share" \
  XDG_CACHE_HOME="$work/home/.cache" XDG_RUNTIME_DIR="$work/runtime"
mkdir -p "$HOME" "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"

start_backend "$backend"

export QT_QPA_PLATFORM=xcb NESTOVA_REDUCED_MOTION=0

# The intro's first page, then Right (second page), Right (third), Left (second again).
out=$("$probe" --timeout-ms 90000 --count-colour 4F3E94 --screenshot "$shots/e2e-first-window.png" \
        --key Right --shot "$shots/e2e-intro-page-2.png" \
        --key Right --shot "$shots/e2e-intro-page-3.png" \
        --key Left --shot "$shots/e2e-intro-back-to-2.png" -- "$client") || { echo "$out"; exit 1; }
echo "$out"

# Each screenshot line: its file, then "<name> <value>" pairs.
value() { awk -v f="$1" -v k="$2" '$1 == "screenshot" && $2 ~ f { for (i = 3; i < NF; i += 2) if ($i == k) print $(i + 1) }' <<<"$out"; }
for shot in first-window intro-page-2 intro-page-3 intro-back-to-2; do
  # The intro's violet button is on every page.
  check "$shot shows the intro" "[ \"\$(value $shot colour_pixels)\" -gt 5000 ]"
done
area=$((1280 * 720 / 200)) # 0.5 % of the window: the page's icon and texts change, not its background
check "Right turns the first page" "[ \"\$(value intro-page-2 changed_pixels)\" -gt $area ]"
check "Right turns the second page" "[ \"\$(value intro-page-3 changed_pixels)\" -gt $area ]"
check "Left turns back" "[ \"\$(value intro-back-to-2 changed_pixels)\" -gt $area ]"
# Back on the second page, the window differs from the first page as it did on the way there
# (within a few edge pixels).
a=$(value intro-page-2 changed_from_first) b=$(value intro-back-to-2 changed_from_first)
check "Left shows the second page again" "[ $(( a > b ? a - b : b - a )) -le $(( a / 100 )) ]"
exit "$fail"
