#!/usr/bin/env bash
# The real client against the local sample backend on a private X server: a student opens the
# Market tab, searches, clears the search, saves an item, narrows the list with the filter sheet
# (the filters button takes its dot), switches to the map and back, finds the saved items under
# "Saved" at 1280, 800 and 460 px, and opens the Stores section; the same tab again in the dark
# theme at the three widths. Screenshots are kept in <screenshot dir>/e2e-market-*.png.
#   market_walk.sh <nestova> <nestova_sample_backend> <first_window_probe> <screenshot dir>
set -euo pipefail
client=$1 backend=$2 probe=$3 shots=$4
mkdir -p "$shots"
. "$(dirname "$0")/harness.sh"
start_world "$backend"
shot() { echo "--shot $shots/e2e-market-$1.png"; }
changed() { shot_value "$out" "$1" changed_pixels; }
red() { shot_value "$out" "$1" colour_pixels; }

# The student, light, in the 1280 × 720 window: the rail's fourth row is Market; the search box,
# its "Clear search", the first card's heart, "Filters" in the app bar, the sheet's maximum
# field (Return shows the items), "Map" / "List", the "Saved" segment and the "Stores" chip are
# clicked where they show. A saved heart is the only pure red.
# Each step waits for what the next one needs: the tab or section that a click opens (enough
# pixels of the content beside the rail changed), the cards that a search, its clearing, a filter
# or a mode brings (the cards changed, once the search's pause has run out), the tapped heart's
# red, the filter sheet, the map's land and water once drawn; a short settle after a resize.
signed_in="--key Return --wait-new 150000 --wait-log $work/backend.log:authenticated"
market="--click 120,255 --wait-new 100000@255,0,1025,720"
cards="@271,395,1009,325" map_area="@271,495,983,225"
fresh_profile student
# shellcheck disable=SC2046,SC2086
out=$("$with_keyring" "$probe" --timeout-ms 180000 --count-colour E53935 --screenshot "$shots/e2e-market-login.png" \
        --type "tendai" --key Tab --type "sample-tendai" $signed_in $market $(shot browse-1280-light) \
        --click 760,200 --type "set text" --wait-new 20000$cards $(shot search) \
        --click 1238,200 --wait-new 20000$cards $(shot cleared) \
        --click 760,200 --type "calculator" --wait-new 20000$cards $(shot before-save) \
        --click 476,425 --wait-mark E53935:100@446,395,60,60 $(shot saved-heart) \
        --click 1238,200 --wait-new 20000$cards \
        --click 1255,32 --wait-new 200000 $(shot filter-sheet) \
        --click 784,590 --type "40" --key Return --wait-new 200000 $(shot filtered) \
        --click 1217,260 --wait-mark F2EFE9:100000$map_area --wait-mark 3366CC:100000$map_area $(shot map) \
        --click 1217,260 --wait-new 100000$map_area \
        --click 420,311 --wait-new 20000$cards --wait-mark E53935:200$cards $(shot saved-1280-light) \
        --resize 800,720 --wait-ms 300 $(shot saved-800-light) \
        --resize 460,720 --wait-ms 300 $(shot saved-460-light) \
        --resize 1280,720 --wait-ms 300 \
        --click 390,48 --wait-new 100000@255,64,1025,656 $(shot stores-light) \
        -- "$client") || { echo "$out"; prefs; cat "$work/backend.log"; exit 1; }
echo "$out"
check "the Market tab showed" "[ \"\$(changed e2e-market-browse-1280-light)\" -gt 100000 ]"
check "the search changed the list" "[ \"\$(changed e2e-market-search)\" -gt 20000 ]"
check "clearing the search brought the list back" "[ \"\$(changed e2e-market-cleared)\" -gt 20000 ]"
check "the tapped heart turned red" \
  "[ \"\$(red e2e-market-saved-heart)\" -gt \"\$(( \$(red e2e-market-before-save) + 100 ))\" ]"
check "the filter sheet opened" "[ \"\$(changed e2e-market-filter-sheet)\" -gt 100000 ]"
check "the sheet closed on a narrowed list" "[ \"\$(changed e2e-market-filtered)\" -gt 100000 ]"
check "the map showed" "[ \"\$(changed e2e-market-map)\" -gt 50000 ]"
check "the saved items are under Saved" "[ \"\$(red e2e-market-saved-1280-light)\" -gt 100 ]"
check "800 px still shows them" "[ \"\$(red e2e-market-saved-800-light)\" -gt 100 ]"
check "460 px still shows them" "[ \"\$(red e2e-market-saved-460-light)\" -gt 100 ]"
check "the Stores section opened" "[ \"\$(changed e2e-market-stores-light)\" -gt 50000 ]"

# The same student, dark.
fresh_profile dark
printf '{ "campusIntroDone": true, "campusTermsAccepted": true, "app-theme": "dark" }\n' \
  >"$XDG_CONFIG_HOME/Nestova/Nestova/preferences.json"
# shellcheck disable=SC2046,SC2086
out=$("$with_keyring" "$probe" --timeout-ms 150000 --screenshot "$shots/e2e-market-login-dark.png" \
        --type "tendai" --key Tab --type "sample-tendai" $signed_in $market $(shot browse-1280-dark) \
        --resize 800,720 --wait-ms 300 $(shot browse-800-dark) \
        --resize 460,720 --wait-ms 300 $(shot browse-460-dark) \
        --resize 1280,720 --wait-ms 300 \
        --click 390,48 --wait-new 100000@255,64,1025,656 $(shot stores-dark) \
        -- "$client") || { echo "$out"; prefs; cat "$work/backend.log"; exit 1; }
echo "$out"
check "the dark Market tab showed" "[ \"\$(changed e2e-market-browse-1280-dark)\" -gt 100000 ]"
check "the dark Stores section opened" "[ \"\$(changed e2e-market-stores-dark)\" -gt 50000 ]"
if [ "$fail" != 0 ]; then prefs; cat "$work/backend.log"; fi
exit "$fail"
