#!/usr/bin/env bash
# The real client against the local sample backend on a private X server: a student opens the
# Stays tab, searches, saves a place, narrows the list with the filter sheet, clears the filters
# and finds the place under "Saved"; a landlord (in the dark theme) lands on "My stays" with the
# pending-applications banner. Each is shot at 1280, 800 and 600 px wide (three, two and one
# columns of cards). Screenshots are kept in <screenshot dir>/e2e-stays-*.png.
#   stays_walk.sh <nestova> <nestova_sample_backend> <first_window_probe> <screenshot dir>
set -euo pipefail
client=$1 backend=$2 probe=$3 shots=$4
mkdir -p "$shots"
. "$(dirname "$0")/harness.sh"
start_world "$backend"
shot() { echo "--shot $shots/e2e-stays-$1.png"; }
changed() { shot_value "$out" "$1" changed_pixels; }
red() { shot_value "$out" "$1" colour_pixels; }

# The student, light. In the 1280 px window the rail's second row is Stays; the search box, the
# first card's heart, "Filters", the sheet's rent field and "Show places", then "Clear filters"
# and the "Saved" segment are clicked where they show. The saved heart is the only pure red.
# Each step waits for what the next one needs: the tab that a click opens (enough pixels of the
# content beside the rail changed), the search and the rent limit reaching the backend (the search
# leaves after a pause of its own, during which nothing moves), the tapped heart's red, the filter
# sheet, the cards that clearing the filters or "Saved" bring; a short settle where the window
# narrows. The screen then settles only once the client and the backend are idle.
log="$work/backend.log"
signed_in="--key Return --wait-new 150000 --wait-log $log:authenticated"
content="@255,0,1025,720" cards="@271,260,1009,460" heart="@693,324,60,60"
fresh_profile student
# shellcheck disable=SC2046,SC2086
out=$("$with_keyring" "$probe" --timeout-ms 150000 --count-colour E53935 --screenshot "$shots/e2e-stays-login.png" \
        --type "tendai" --key Tab --type "sample-tendai" $signed_in \
        --click 120,151 --wait-new 100000$content $(shot browse-1280-light) \
        --click 700,180 --type "garden" --wait-log "$log:stays search of tendai for garden" $(shot search) \
        --click 723,354 --wait-mark E53935:100$heart $(shot saved-heart) \
        --click 1198,242 --wait-new 100000 $(shot filter-sheet) \
        --click 640,408 --type "150" --click 640,533 --wait-new 100000 --wait-log "$log:stays search of tendai for garden up to 150" \
        $(shot filtered) \
        --click 319,295 --wait-new 100000$cards $(shot cleared) \
        --click 409,93 --wait-new 100000$cards --wait-mark E53935:100$cards $(shot saved-1280-light) \
        --resize 800,720 --wait-ms 300 $(shot saved-800-light) \
        --resize 600,720 --wait-ms 300 $(shot saved-600-light) \
        -- "$client") || { echo "$out"; prefs; cat "$work/backend.log"; exit 1; }
echo "$out"
check "the search changed the list" "[ \"\$(changed e2e-stays-search)\" -gt 20000 ]"
check "the tapped heart turned red" "[ \"\$(red e2e-stays-saved-heart)\" -gt 100 ]"
check "the filter sheet opened" "[ \"\$(changed e2e-stays-filter-sheet)\" -gt 100000 ]"
check "the sheet closed on a narrowed list" "[ \"\$(changed e2e-stays-filtered)\" -gt 100000 ]"
check "the saved place is under Saved" "[ \"\$(red e2e-stays-saved-1280-light)\" -gt 100 ]"
check "two columns at 800 px still show it" "[ \"\$(red e2e-stays-saved-800-light)\" -gt 100 ]"
check "one column at 600 px still shows it" "[ \"\$(red e2e-stays-saved-600-light)\" -gt 100 ]"

# The landlord, dark: "My stays" with the banner of the application waiting for them.
fresh_profile landlord
printf '{ "campusIntroDone": true, "campusTermsAccepted": true, "app-theme": "dark" }\n' \
  >"$XDG_CONFIG_HOME/Nestova/Nestova/preferences.json"
# shellcheck disable=SC2046,SC2086
out=$("$with_keyring" "$probe" --timeout-ms 150000 --screenshot "$shots/e2e-stays-login-dark.png" \
        --type "farai.homes" --key Tab --type "sample-farai" $signed_in \
        --click 120,151 --wait-new 100000$content $(shot mine-1280-dark) \
        --resize 800,720 --wait-ms 300 $(shot mine-800-dark) \
        --resize 600,720 --wait-ms 300 $(shot mine-600-dark) \
        -- "$client") || { echo "$out"; prefs; cat "$work/backend.log"; exit 1; }
echo "$out"
check "the landlord's stays tab showed" "[ \"\$(changed e2e-stays-mine-1280-dark)\" -gt 100000 ]"
if [ "$fail" != 0 ]; then prefs; cat "$work/backend.log"; fi
exit "$fail"
