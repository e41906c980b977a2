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
# Each step waits for what the next one needs: the feed once loaded (the caption over the first
# post's picture), the backend's line for each like and for the saved permissions with the heart
# turned red, the sheet, dialog or list that a click, key or scroll brings (enough pixels of the
# window, or of the switch, changed), the feed laid out again at 800 px.
log="$work/backend.log"
liked() { echo "--wait-log-next $log:like,of,tendai,on,post --wait-mark F44336:200@455,$1,100,30"; }
# shellcheck disable=SC2046
out=$("$with_keyring" "$probe" --timeout-ms 120000 --screenshot "$shots/e2e-postcard-$theme-login.png" \
        --type "tendai" --key Tab --type "sample-tendai" --key Return --wait-new 150000 --wait-log "$log:authenticated" \
        --resize 1280,800 --wait-mark EDF6E1:1500@455,590,615,40 $(shot home-1280) \
        --click 480,703 $(liked 688) $(shot liked-own) \
        --click 534,703 --wait-new 100000 $(shot likes-sheet) --key Escape --wait-new 100000 \
        --click 525,215 --wait-new 50000 $(shot sharing-dialog) \
        --click 800,368 --wait-new 200@770,350,60,36 --click 786,471 --wait-log "$log:sharing of tendai on post" $(shot sharing-saved) \
        --scroll 760,400,5 --wait-new 100000 $(shot scrolled) \
        --click 480,771 $(liked 756) $(shot liked-other) \
        --click 678,771 --wait-new 100000 $(shot share-sheet) --key Escape --wait-new 100000 \
        --resize 800,800 --wait-new 100000@0,0,800,800 $(shot home-800) \
        -- "$client") || { echo "$out"; cat "$log"; exit 1; }
echo "$out"
# The like, the likes sheet, the dialog, the saved permissions and the share sheet each change
# what the window shows.
for step in liked-own likes-sheet sharing-dialog sharing-saved liked-other share-sheet; do
  changed=$(shot_value "$out" "$step" changed_pixels)
  check "$step changed the window" "[ \"${changed:-0}\" -gt 300 ]"
done
exit "$fail"
