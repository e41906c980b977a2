#!/usr/bin/env bash
# The real client against the local sample backend on a private X server: a landlord opens the
# stays dashboard from the Stays tab and confirms that the stay waiting for it is still
# available (the warning goes, at 1280 and at 600 px); a shop (in the dark theme) opens its own
# store from "My stores", edits and saves it, and opens the seller dashboard from the Market
# tab's menu. Screenshots are kept in <screenshot dir>/e2e-stores-*.png.
#   stores_walk.sh <nestova> <nestova_sample_backend> <first_window_probe> <screenshot dir>
set -euo pipefail
client=$1 backend=$2 probe=$3 shots=$4
mkdir -p "$shots"
. "$(dirname "$0")/harness.sh"
start_world "$backend"
shot() { echo "--shot $shots/e2e-stores-$1.png"; }
changed() { shot_value "$out" "$1" changed_pixels; }
warning() { shot_value "$out" "$1" colour_pixels; }
# Each step waits for what the next one needs: the page, editor or menu that a click or key opens
# (enough pixels of the window, or of the content beside the rail, changed), the stale stay's
# warning gone once its availability was confirmed, a short settle where a field takes text or
# the window was resized; the screen then settles only once the client and the backend are idle.
content="@255,0,1025,720"
signed_in="--key Return --wait-new 150000 --wait-log $work/backend.log:authenticated"

# The landlord, light, 1280 × 720: the rail's second row is Stays, whose app bar has the
# dashboard at its right; five notches of the wheel bring the stale stay (the only text in the
# error colour BA1A1A) and its "Still available" into view.
fresh_profile landlord
# shellcheck disable=SC2046,SC2086
out=$("$with_keyring" "$probe" --timeout-ms 150000 --count-colour BA1A1A --screenshot "$shots/e2e-stores-login.png" \
        --type "farai.homes" --key Tab --type "sample-farai" $signed_in \
        --click 120,151 --wait-new 100000$content \
        --click 1250,31 --wait-new 100000 $(shot dashboard-1280-light) \
        --scroll 420,500,5 --wait-new 20000 $(shot stale-1280-light) \
        --click ${STILL:-635,640} --wait-gone BA1A1A:5 $(shot confirmed-1280-light) \
        --resize 600,720 --wait-ms 300 $(shot dashboard-600-light) \
        -- "$client") || { echo "$out"; prefs; cat "$work/backend.log"; exit 1; }
echo "$out"
check "the stays dashboard opened" "[ \"\$(changed e2e-stores-dashboard-1280-light)\" -gt 100000 ]"
before=$(warning e2e-stores-stale-1280-light) after=$(warning e2e-stores-confirmed-1280-light)
check "the stale stay showed its warning ($before)" "[ \"$before\" -gt 50 ]"
check "confirming took the warning away ($before -> $after)" "[ \"$after\" -lt 5 ]"
check "the dashboard kept its place while it reloaded" "[ \"\$(changed e2e-stores-confirmed-1280-light)\" -lt 60000 ]"
check "one column at 600 px" "[ \"\$(changed e2e-stores-dashboard-600-light)\" -gt 50000 ]"

# The shop, dark: Market is the rail's fourth row, "Stores" the second chip; "My stores" lists
# Campus Mart first; its page has "Edit store" at the right of its app bar. A click below the text
# of "About the store" (under the three photo tiles) puts the cursor at its end; the wheel over
# the page's margin reaches "Save store". Back on the Market tab, the menu at the top right holds "Seller dashboard" second (chosen by keys).
fresh_profile shop
printf '{ "campusIntroDone": true, "campusTermsAccepted": true, "app-theme": "dark" }\n' \
  >"$XDG_CONFIG_HOME/Nestova/Nestova/preferences.json"
# shellcheck disable=SC2046,SC2086
out=$("$with_keyring" "$probe" --timeout-ms 180000 --screenshot "$shots/e2e-stores-login-dark.png" \
        --type "campusmart" --key Tab --type "sample-tatenda" $signed_in \
        --click 120,255 --wait-new 100000$content --click 390,48 --wait-new 100000 $(shot directory-1280-dark) \
        --click 1083,116 --wait-new 50000 $(shot mine-1280-dark) \
        --click 700,220 --wait-new 100000 $(shot store-1280-dark) \
        --click 1253,31 --wait-new 100000 $(shot editor-1280-dark) \
        --click 900,660 --type " Open late on Fridays." --wait-ms 300 $(shot edited-1280-dark) \
        --scroll 1100,400,80 --wait-new 20000 $(shot editor-end-1280-dark) \
        --click ${SAVE:-635,327} --wait-new 100000 $(shot saved-1280-dark) \
        --resize 600,720 --wait-ms 300 $(shot store-600-dark) \
        --resize 1280,720 --wait-ms 300 --click 27,31 --wait-new 100000 --click 27,31 --wait-new 100000 \
        --click 1253,31 --wait-new 5000 $(shot menu-1280-dark) \
        --key Down --key Down --key Return --wait-new 100000 $(shot seller-1280-dark) \
        --resize 600,720 --wait-ms 300 $(shot seller-600-dark) \
        -- "$client") || { echo "$out"; prefs; cat "$work/backend.log"; exit 1; }
echo "$out"
check "the owner's stores opened" "[ \"\$(changed e2e-stores-mine-1280-dark)\" -gt 50000 ]"
check "the store page opened" "[ \"\$(changed e2e-stores-store-1280-dark)\" -gt 100000 ]"
check "the editor opened" "[ \"\$(changed e2e-stores-editor-1280-dark)\" -gt 100000 ]"
check "the description took the text" "[ \"\$(changed e2e-stores-edited-1280-dark)\" -gt 500 ]"
check "saving went back to the store page" "[ \"\$(changed e2e-stores-saved-1280-dark)\" -gt 100000 ]"
check "the seller dashboard opened" "[ \"\$(changed e2e-stores-seller-1280-dark)\" -gt 100000 ]"
if [ "$fail" != 0 ]; then prefs; cat "$work/backend.log"; fi
exit "$fail"
