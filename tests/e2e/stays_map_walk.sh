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

# Each step waits for what the next one needs: the tab or page that a click opens (enough pixels
# of the window, or of the content beside the rail, changed), the cards once loaded, the map's
# land and water once drawn with the places' price markers, the markers giving way to one group
# marker after zooming out, the map moving at each notch of zooming in and the group marker that
# is clicked at its place once split, and at 800 px the bottom bar's icons.
content="@255,0,1025,720" map_area="@271,300,1009,420"
drawn="--wait-mark F2EFE9:100000$map_area --wait-mark 3366CC:30000$map_area"
signed_in="--type tendai --key Tab --type sample-tendai --key Return --wait-new 150000 --wait-log $work/backend.log:authenticated"
fresh_profile student
# shellcheck disable=SC2046,SC2086
out=$("$with_keyring" "$probe" --timeout-ms 150000 --screenshot "$shots/e2e-stays-map-login.png" \
        $signed_in --click 120,151 --wait-new 300000$content --wait-mark FAF8FD:50000@255,260,1025,460 $(shot list) \
        --click 1100,242 $drawn --wait-mark FAF8FD:3000$map_area $(shot map-1280-light) \
        --scroll 760,500,2 --wait-new 10000$map_area --wait-gone FAF8FD:1000$map_area --wait-mark 615690:2500$map_area \
        $(shot grouped-1280-light) \
        --scroll 786,485,-1 --wait-new 10000$map_area --scroll 786,485,-1 --wait-new 10000$map_area \
        --wait-mark 6D6399:1000@838,368,60,30 $(shot split-1280-light) \
        --click 868,383 --wait-new 300000 $(shot sheet-1280-light) \
        --click 480,449 --wait-new 300000 $(shot panel-1280-light) \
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
# shellcheck disable=SC2046,SC2086
out=$("$with_keyring" "$probe" --timeout-ms 150000 --screenshot "$shots/e2e-stays-map-login-dark.png" \
        $signed_in --resize 800,720 --wait-mark B8AEC7:500@0,660,800,60 $(shot home-800-dark) \
        --click 202,690 --wait-new 200000 $(shot list-800-dark) \
        --click 606,242 --wait-mark F2EFE9:100000@0,300,800,360 --wait-mark 3366CC:30000@0,300,800,360 $(shot map-800-dark) \
        --click 270,632 --wait-new 100000 $(shot panel-800-dark) \
        -- "$client") || { echo "$out"; prefs; cat "$work/backend.log"; exit 1; }
echo "$out"
check "the narrow dark map showed" "[ \"\$(changed e2e-stays-map-map-800-dark)\" -gt 100000 ]"
check "a lone place's marker showed its panel" "[ \"\$(changed e2e-stays-map-panel-800-dark)\" -gt 50000 ]"
if [ "$fail" != 0 ]; then prefs; cat "$work/backend.log"; fi
exit "$fail"
