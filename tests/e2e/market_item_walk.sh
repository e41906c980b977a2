#!/usr/bin/env bash
# The real client against the local sample backend on a private X server: a student opens the
# Market tab and the first listing, adds it to the cart and messages the seller. Screenshots are
# kept in <screenshot dir>/e2e-item-*.png.
#   market_item_walk.sh <nestova> <nestova_sample_backend> <first_window_probe> <screenshot dir>
set -euo pipefail
client=$1 backend=$2 probe=$3 shots=$4
mkdir -p "$shots"
. "$(dirname "$0")/harness.sh"
start_world "$backend"
shot() { echo "--shot $shots/e2e-item-$1.png"; }
changed() { shot_value "$out" "$1" changed_pixels; }

# The student, light, in the 1280 × 720 window: the rail's fourth row is Market; the browse
# order is shuffled and can put the student's own listing first, so the walk searches for
# another seller's calculator and opens the one card found; the page's bottom bar (its filled
# button's colour marks it) holds "Add to cart" and, under it, "Message seller" (clicked once the
# "Added to basket" snack bar over it has gone).
# Each step waits for what the next one needs: Home once signed in, the Market tab (enough of the
# content beside the rail changed); the search for the calculator landing in the backend; the item
# page's bottom bar; the "Added to basket" snack bar, shot as it shows and then gone again; the
# conversation that "Message seller" opens.
log="$work/backend.log"
foot="@0,600,1280,120" snack=312F36
fresh_profile student
# shellcheck disable=SC2046
out=$("$with_keyring" "$probe" --timeout-ms 120000 --screenshot "$shots/e2e-item-login.png" \
        --type "tendai" --key Tab --type "sample-tendai" --key Return --wait-new 150000 --wait-log "$log:authenticated" \
        --click 120,255 --wait-new 100000@255,0,1025,720 $(shot market) \
        --click ${SEARCH:-760,200} --type "calculator" --wait-log "$log:market search of,for calculator" $(shot search) \
        --click ${ITEM_CARD:-388,500} --wait-new 100000 --wait-mark ${BUY_BAR:-615690:20000@0,600,1280,120} \
        $(shot page-1280-light) \
        --click ${ADD:-640,644} --wait-colour $snack:3000$foot --snap "$shots/e2e-item-added.png" \
        --wait-gone $snack:3000$foot --click ${MESSAGE:-575,688} --wait-new 100000 $(shot message) \
        -- "$client") || { echo "$out"; prefs; cat "$work/backend.log"; exit 1; }
echo "$out"
check "the item page opened" "[ \"\$(changed e2e-item-page-1280-light)\" -gt 100000 ]"
check "adding showed its snack bar" "[ \"\$(changed e2e-item-added)\" -gt 1000 ]"
check "the conversation opened" "[ \"\$(changed e2e-item-message)\" -gt 50000 ]"
if [ "$fail" != 0 ]; then prefs; cat "$work/backend.log"; fi
exit "$fail"
