#!/usr/bin/env bash
# The real client against the local sample backend on a private X server: the shop opens its
# seller dashboard from the Market tab's menu, follows a pending request into its page, comes
# back, opens "My products" and confirms that a listing flagged for confirmation is still
# available (light, 1280 px, then 700 px), and sees its dashboard follow a buyer's cancellation
# live; the same dashboard and listings in the dark. Screenshots
# are kept in <screenshot dir>/e2e-seller-*.png.
#   seller_walk.sh <nestova> <nestova_sample_backend> <first_window_probe> <screenshot dir>
set -euo pipefail
client=$1 backend=$2 probe=$3 shots=$4
mkdir -p "$shots"
. "$(dirname "$0")/harness.sh"
start_world "$backend"
shot() { echo "--shot $shots/e2e-seller-$1.png"; }
changed() { shot_value "$out" "$1" changed_pixels; }
# Each step waits for what the next one needs: the page, menu or chat that a click or key opens
# (enough pixels of the window, or of the content beside the rail, changed); the screen then
# settles only once the client and the backend have finished answering. The live reload is
# awaited as the buyer's cancellation landing in the backend, then the open dashboard changing.
log="$work/backend.log"
signed_in="--key Return --wait-new 150000 --wait-log $log:authenticated"
market="--click 120,255 --wait-new 100000@255,0,1025,720"
dashboard="--click 1210,31 --wait-new 5000 --key Down --key Down --key Return --wait-new 100000"

# The buyer cancels his pending order to the shop through the API once the file $1 exists (the
# probe makes it once it holds the settled dashboard to compare with): the server tells the shop
# through the live connection, and its open dashboard reloads.
buyer_cancels_after() {
  for _ in $(seq 1200); do [ -e "$1" ] && break; sleep 0.1; done
  local token order
  token=$(curl -sf -X POST "$NESTOVA_API_ROOT/auth/login" -H 'Content-Type: application/json' \
            -d '{"identifier":"tendai","password":"sample-tendai"}' | jq -r .accessToken)
  order=$(curl -sf "$NESTOVA_API_ROOT/marketplace/orders?mode=buying&page=1&status=pending" -H "Authorization: Bearer $token" |
            jq -c '[.orders[] | select(.sellerUsername == "campusmart")][0] | {id, version}')
  curl -sf -X PATCH "$NESTOVA_API_ROOT/marketplace/orders/$(jq -r .id <<<"$order")" -H "Authorization: Bearer $token" \
    -H 'Content-Type: application/json' -d "{\"status\":\"cancelled\",\"version\":$(jq .version <<<"$order")}" \
    >"$work/cancelled.json"
}

# Campus Mart, light, in the 1280 × 720 window: Market is the rail's fourth row; the menu (the
# dots at the top right) holds "Seller dashboard" second (chosen by keys). The dashboard lists the
# one pending order first under "Requests"; "My products" heads the manage column at the right;
# the listings list "Maize meal, 10 kg" third, flagged for confirmation, with its check button
# at the card's right end.
fresh_profile shop
buyer_cancels_after "$work/cancel-now" &
pids+=("$!")
# shellcheck disable=SC2046,SC2086
out=$("$with_keyring" "$probe" --timeout-ms 180000 --screenshot "$shots/e2e-seller-login.png" \
        --type "campusmart" --key Tab --type "sample-tatenda" $signed_in $market \
        $dashboard $(shot dashboard-1280-light) \
        --click 420,329 --wait-new 100000 $(shot order-1280-light) \
        --click 27,31 --wait-new 100000 $(shot back-1280-light) \
        --click 950,303 --wait-new 100000 $(shot listings-1280-light) \
        --click 984,268 --wait-new 500 $(shot confirmed-1280-light) \
        --resize 700,720 --wait-ms 300 $(shot listings-700-light) \
        --click 27,31 --wait-new 100000 $(shot dashboard-700-light) \
        --touch "$work/cancel-now" --wait-new 300 --wait-log "$log:now cancelled" $(shot live-700-light) \
        -- "$client") || { echo "$out"; prefs; cat "$work/backend.log"; exit 1; }
echo "$out"
check "the seller dashboard opened" "[ \"\$(changed e2e-seller-dashboard-1280-light)\" -gt 100000 ]"
check "the pending request opened its page" "[ \"\$(changed e2e-seller-order-1280-light)\" -gt 100000 ]"
check "back on the dashboard" "[ \"\$(changed e2e-seller-back-1280-light)\" -gt 100000 ]"
check "the listings opened" "[ \"\$(changed e2e-seller-listings-1280-light)\" -gt 100000 ]"
check "the confirmation changed the listing and showed its note" \
  "[ \"\$(changed e2e-seller-confirmed-1280-light)\" -gt 500 ] && [ \"\$(changed e2e-seller-confirmed-1280-light)\" -lt 100000 ]"
check "the dashboard stacked at 700 px" "[ \"\$(changed e2e-seller-dashboard-700-light)\" -gt 100000 ]"
check "the buyer's cancellation went through" "grep -q '\"cancelled\"' \"$work/cancelled.json\""
check "the live event reloaded the open dashboard" "[ \"\$(changed e2e-seller-live-700-light)\" -gt 300 ]"
if [ "$fail" != 0 ]; then prefs; cat "$work/backend.log"; exit "$fail"; fi

# The same shop, dark: "View all" ends the requests heading; the enquiry (now the first row under
# "Enquiries", the pending order gone) opens its chat; at 700 px the manage column stands first,
# "My products" at its top.
fresh_profile shop-dark
printf '{ "campusIntroDone": true, "campusTermsAccepted": true, "app-theme": "dark" }\n' \
  >"$XDG_CONFIG_HOME/Nestova/Nestova/preferences.json"
# shellcheck disable=SC2046,SC2086
out=$("$with_keyring" "$probe" --timeout-ms 180000 --screenshot "$shots/e2e-seller-login-dark.png" \
        --type "campusmart" --key Tab --type "sample-tatenda" $signed_in $market \
        $dashboard $(shot dashboard-1280-dark) \
        --click 688,253 --wait-new 100000 $(shot orders-1280-dark) \
        --click 27,31 --wait-new 100000 \
        --click 420,510 --wait-new 100000 $(shot enquiry-1280-dark) \
        --click 27,31 --wait-new 100000 $(shot back-1280-dark) \
        --resize 700,720 --wait-ms 300 $(shot dashboard-700-dark) \
        --click 350,303 --wait-new 100000 $(shot listings-700-dark) \
        -- "$client") || { echo "$out"; prefs; cat "$work/backend.log"; exit 1; }
echo "$out"
check "the dark dashboard opened" "[ \"\$(changed e2e-seller-dashboard-1280-dark)\" -gt 100000 ]"
check "\"View all\" opened the incoming requests" "[ \"\$(changed e2e-seller-orders-1280-dark)\" -gt 100000 ]"
check "the enquiry opened its chat" "[ \"\$(changed e2e-seller-enquiry-1280-dark)\" -gt 100000 ]"
check "back on the dark dashboard" "[ \"\$(changed e2e-seller-back-1280-dark)\" -gt 100000 ]"
check "the dark dashboard stacked at 700 px" "[ \"\$(changed e2e-seller-dashboard-700-dark)\" -gt 100000 ]"
check "the dark listings opened" "[ \"\$(changed e2e-seller-listings-700-dark)\" -gt 100000 ]"
if [ "$fail" != 0 ]; then prefs; cat "$work/backend.log"; fi
exit "$fail"
