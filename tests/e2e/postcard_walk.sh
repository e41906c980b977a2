#!/usr/bin/env bash
# The real client against the local sample backend on a private X server: a sample student signs
# in and lands on Home, whose post cards come from the sample feed. The walk likes another
# student's post, opens the likers of the student's own post, changes its sharing permissions
# (the share button goes), and opens the share sheet of a post, at 1280 and 800 px wide, in the
# light and the dark theme. Screenshots go to <screenshot dir>/e2e-postcard-*.png.
#   postcard_walk.sh <nestova> <nestova_sample_backend> <first_window_probe> <screenshot dir> [light|dark]
set -euo pipefail
client=$1 backend=$2 probe=$3 shots=$4 theme=${5:-light}
mkdir -p "$shots"
. "$(dirname "$0")/harness.sh"
start_world "$backend"

shot() { echo "--shot $shots/e2e-postcard-$theme-$1.png"; }

fresh_profile postcard
if [ "$theme" = dark ]; then
  printf '{ "campusIntroDone": true, "campusTermsAccepted": true, "app-theme": "dark" }\n' \
    >"$XDG_CONFIG_HOME/Nestova/Nestova/preferences.json"
fi
# tendai's own post ("Sunset from the library steps", two likes) is the newest of the feed;
# farai's cottage post follows it.
# shellcheck disable=SC2046
out=$("$with_keyring" "$probe" --timeout-ms 120000 --screenshot "$shots/e2e-postcard-$theme-login.png" \
        --type "tendai" --key Tab --type "sample-tendai" --key Return --wait-log "$work/backend.log:authenticated" --wait-ms 2000 \
        --resize 1280,800 --wait-ms 1500 $(shot home-1280) \
        --click 480,703 --wait-ms 1200 $(shot liked-own) \
        --click 534,703 --wait-ms 1500 $(shot likes-sheet) --key Escape --wait-ms 800 \
        --click 525,215 --wait-ms 1000 $(shot sharing-dialog) \
        --click 800,368 --wait-ms 300 --click 786,471 --wait-ms 1500 $(shot sharing-saved) \
        --scroll 760,400,5 --wait-ms 1500 $(shot scrolled) \
        --click 480,771 --wait-ms 1200 $(shot liked-other) \
        --click 678,771 --wait-ms 1500 $(shot share-sheet) --key Escape --wait-ms 800 \
        --resize 800,800 --wait-ms 1500 $(shot home-800) \
        -- "$client") || { echo "$out"; exit 1; }
echo "$out"
# The like, the likes sheet, the dialog, the saved permissions and the share sheet each change
# what the window shows.
for step in liked-own likes-sheet sharing-dialog sharing-saved liked-other share-sheet; do
  changed=$(shot_value "$out" "$step" changed_pixels)
  check "$step changed the window" "[ \"${changed:-0}\" -gt 300 ]"
done
exit "$fail"
