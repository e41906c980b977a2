#!/usr/bin/env bash
# The real client against the local sample backend on a private X server: a student opens the
# Stays tab and switches to the map, which reads the backend's map style and tiles; two nearby
# places share one "2 places" marker until the map is zoomed in, when it splits; a place is
# chosen and its panel shows. Shot light at 1280 px and dark at 800 px wide. Screenshots are kept
# in <screenshot dir>/e2e-stays-map-*.png.
#   stays_map_walk.sh <nestova> <nestova_sample_backend> <first_window_probe> <screenshot dir>
set -euo pipefail
client=$1 backend=$2 probe=$3 shots=$4
mkdir -p "$shots"
. "$(dirname "$0")/harness.sh"
start_world "$backend"
shot() { echo "--shot $shots/e2e-stays-map-$1.png"; }
changed() { shot_value "$out" "$1" changed_pixels; }

fresh_profile student
# shellcheck disable=SC2046
out=$("$with_keyring" "$probe" --timeout-ms 150000 --screenshot "$shots/e2e-stays-map-login.png" \
        --type "tendai" --key Tab --type "sample-tendai" --key Return --wait-log "$work/backend.log:authenticated" --wait-ms 2000 \
        --click 120,151 --wait-ms 3000 $(shot list) \
        --click 1100,242 --wait-ms 3000 $(shot map-1280-light) \
        --scroll 760,500,2 --wait-ms 1500 $(shot grouped-1280-light) \
        --scroll 786,485,-1 --wait-ms 1500 --scroll 786,485,-1 --wait-ms 1500 $(shot split-1280-light) \
        --click 868,383 --wait-ms 1500 $(shot sheet-1280-light) \
        --click 480,449 --wait-ms 2000 $(shot panel-1280-light) \
        -- "$client") || { echo "$out"; prefs; cat "$work/backend.log"; exit 1; }
echo "$out"
# The map (style and tiles from the backend) replaced the cards; zooming out merged the places
# into one marker, zooming in split it; a group's marker opened the sheet, its first row the panel.
check "the map showed" "[ \"\$(changed e2e-stays-map-map-1280-light)\" -gt 100000 ]"
check "zooming out regrouped the markers" "[ \"\$(changed e2e-stays-map-grouped-1280-light)\" -gt 10000 ]"
check "zooming in split the group" "[ \"\$(changed e2e-stays-map-split-1280-light)\" -gt 10000 ]"
check "the group's sheet opened" "[ \"\$(changed e2e-stays-map-sheet-1280-light)\" -gt 100000 ]"
check "the chosen place's panel showed" "[ \"\$(changed e2e-stays-map-panel-1280-light)\" -gt 50000 ]"

# The same student, dark, in an 800 px window (the bottom bar).
fresh_profile student-dark
printf '{ "campusIntroDone": true, "campusTermsAccepted": true, "app-theme": "dark" }\n' \
  >"$XDG_CONFIG_HOME/Nestova/Nestova/preferences.json"
# shellcheck disable=SC2046
out=$("$with_keyring" "$probe" --timeout-ms 150000 --screenshot "$shots/e2e-stays-map-login-dark.png" \
        --type "tendai" --key Tab --type "sample-tendai" --key Return --wait-log "$work/backend.log:authenticated" --wait-ms 2000 \
        --resize 800,720 --wait-ms 1500 $(shot home-800-dark) \
        --click 202,690 --wait-ms 3000 $(shot list-800-dark) \
        --click 606,242 --wait-ms 3000 $(shot map-800-dark) \
        --click 270,632 --wait-ms 2000 $(shot panel-800-dark) \
        -- "$client") || { echo "$out"; prefs; cat "$work/backend.log"; exit 1; }
echo "$out"
check "the narrow dark map showed" "[ \"\$(changed e2e-stays-map-map-800-dark)\" -gt 100000 ]"
check "a lone place's marker showed its panel" "[ \"\$(changed e2e-stays-map-panel-800-dark)\" -gt 50000 ]"
if [ "$fail" != 0 ]; then prefs; cat "$work/backend.log"; fi
exit "$fail"
