#!/usr/bin/env bash
# The basket and an order request against the local sample backend on a private X server: the
# sample student finds two of the sample shop's products by searching, adds each from its page,
# opens the basket from the Market tab, requests the shop's group with delivery (an address and a
# pin placed on the map) and lands on the new order's page; back on the Market tab the basket
# badge is gone and the orders badge counts the new request. The same student, dark, adds
# another product and looks at the basket at 1280 and 700 px; then the shop signs in and opens the
# pending requests from its orders button. The backend is asked what it stored. Screenshots are
# kept in <screenshot dir>/e2e-basket-*.png.
#   basket_walk.sh <nestova> <nestova_sample_backend> <first_window_probe> <screenshot dir>
set -euo pipefail
client=$1 backend=$2 probe=$3 shots=$4
mkdir -p "$shots"
. "$(dirname "$0")/harness.sh"
start_world "$backend"
shot() { echo "--shot $shots/e2e-basket-$1.png"; }
changed() { shot_value "$1" "$2" changed_pixels; }

# Places in the 1280 x 720 window: the rail's Market row; the search field; the first card; the
# item page's "Add to cart"; the back arrow; the Market app bar's orders and basket buttons; on the
# scrolled basket, "Request order"; on the request page, the arrangement drop-down and, scrolled
# to the delivery section, the address, "Choose on map", the picker's "Use this location" and
# "Send request".
market="120,255" search="760,200" first_card="388,500" add="640,644" back="27,31"
orders_button="1121,32" basket_button="1163,32" beside="100,300"
request_order="325,659" arrangement="634,640" address="634,235" choose_map="318,447" use_location="1130,244" send="640,684"
# Each step waits for what the next one needs: the page, sheet or drop-down that a click opens
# (enough pixels of the window, or of the content beside the rail, changed); the search that
# Return sends landing in the backend (typing may already have sent one, whose card then stays
# as it is); an item page's bottom bar (its filled button's colour across the foot), where "Add to
# cart" is clicked; the "Added to basket" snack bar come and gone again; the map drawn whole
# once the picker has given up on the current location; the order request landing in the
# backend. A short settle stays where a choice closes a drop-down or the window was resized.
button=615690 snack=312F36 content="@255,0,1025,720" map_area="@0,64,980,640" foot="@0,600,1280,120"
log="$work/backend.log"
signed_in="--key Return --wait-new 150000 --wait-log $log:authenticated"
find() {
  echo "--click $search $(printf -- '--key BackSpace %.0s' $(seq 10)) --type $1 --key Return --wait-log-next $log:market,search,for,$1 --wait-ms 300"
}
# `add_found`: opens the first card and adds it; $button and $snack are the colours of the filled
# button and of the snack bar in the theme.
add_found() {
  echo "--click $first_card --wait-new 100000 --wait-mark $button:20000$foot --click $add --wait-mark $snack:3000$foot --wait-gone $snack:3000$foot"
}

fresh_profile student
# shellcheck disable=SC2046,SC2086
out=$("$with_keyring" "$probe" --timeout-ms 200000 --screenshot "$shots/e2e-basket-login.png" \
        --type "tendai" --key Tab --type "sample-tendai" $signed_in \
        --click $market --wait-new 100000$content $(shot market-before) \
        $(find hoodie) $(add_found) $(shot added-1280-light) --click $back --wait-new 100000 \
        $(find earbuds) $(add_found) --click $back --wait-new 100000 \
        --click $basket_button --wait-new 100000 $(shot basket-1280-light) \
        --scroll $beside,3 --wait-new 20000 --click $request_order --wait-new 50000 $(shot request-1280-light) \
        --click $arrangement --wait-new 3000 --key Down --key Return --wait-ms 300 \
        --scroll $beside,10 --wait-new 20000 --click $address --type "Block C, Room 14, Manfred Hodson Hall" \
        --click $choose_map --wait-mark F2EFE9:595000$map_area $(shot picker) \
        --drag 490,400,560,430,300 --wait-new 5000$map_area --click $use_location --wait-new 100000 $(shot pinned-1280-light) \
        --click $send --wait-new 100000 --wait-log $log:order,request,from,tendai $(shot order-1280-light) \
        --resize 700,720 --wait-ms 300 $(shot order-700-light) --resize 1280,720 --wait-ms 300 \
        --click $back --wait-new 100000 $(shot basket-after) \
        --click $back --wait-new 100000 $(shot market-after) \
        -- "$client") || { echo "$out"; cat "$work/backend.log"; exit 1; }
echo "$out"

# The same student, dark: one more product, and the basket at two widths.
button=CDBDFF snack=E6E1E9
fresh_profile dark
printf '{ "campusIntroDone": true, "campusTermsAccepted": true, "app-theme": "dark" }\n' \
  >"$XDG_CONFIG_HOME/Nestova/Nestova/preferences.json"
# shellcheck disable=SC2046,SC2086
dark=$("$with_keyring" "$probe" --timeout-ms 120000 --screenshot "$shots/e2e-basket-login-dark.png" \
        --type "tendai" --key Tab --type "sample-tendai" $signed_in \
        --click $market --wait-new 100000$content $(find charger) $(add_found) --click $back --wait-new 100000 \
        --click $basket_button --wait-new 100000 $(shot basket-1280-dark) \
        --resize 700,720 --wait-ms 300 $(shot basket-700-dark) \
        -- "$client") || { echo "$dark"; cat "$work/backend.log"; exit 1; }
echo "$dark"

# The shop: its orders button opens the pending requests it sells.
fresh_profile seller
# shellcheck disable=SC2046,SC2086
seller=$("$with_keyring" "$probe" --timeout-ms 120000 --screenshot "$shots/e2e-basket-seller-login.png" \
        --type "campusmart" --key Tab --type "sample-tatenda" $signed_in \
        --click $market --wait-new 100000$content $(shot seller-market) \
        --click $orders_button --wait-new 100000 $(shot seller-orders-1280-light) \
        --resize 700,720 --wait-ms 300 $(shot seller-orders-700-light) \
        -- "$client") || { echo "$seller"; cat "$work/backend.log"; exit 1; }
echo "$seller"

api() { curl -sf -H "Authorization: Bearer $2" "$NESTOVA_API_ROOT$1"; }
token() {
  curl -s -H 'Content-Type: application/json' -d "{\"identifier\":\"$1\",\"password\":\"$2\"}" "$NESTOVA_API_ROOT/auth/login" |
    python3 -c 'import json,sys; print(json.load(sys.stdin)["accessToken"])'
}
shop=$(token campusmart sample-tatenda)
student=$(token tendai sample-tendai)
incoming=$(api "/marketplace/orders?mode=selling&page=1&limit=20&status=pending&kind=product" "$shop")
basket=$(api "/marketplace/cart" "$student")
check "the request reached the backend with delivery" "grep -q 'sample backend: order request .* from tendai by delivery' '$log'"
check "the shop's newest pending request is the student's delivery with its pin" "python3 -c '
import json, sys
order = json.loads(sys.argv[1])[\"orders\"][0]
place = order[\"deliveryLocation\"]
titles = sorted(item[\"title\"] for item in order[\"items\"])
assert order[\"buyerUsername\"] == \"tendai\" and order[\"fulfilment\"] == \"delivery\", order
assert place[\"address\"] == \"Block C, Room 14, Manfred Hodson Hall\" and \"latitude\" in place and \"longitude\" in place, place
assert \"University hoodie\" in titles and \"Wireless earbuds\" in titles, titles
' '$incoming'"
check "only the product added afterwards is left in the student's product basket" "python3 -c '
import json, sys
groups = [g for g in json.loads(sys.argv[1])[\"groups\"] if g[\"kind\"] == \"product\"]
assert [i[\"title\"] for g in groups for i in g[\"items\"]] == [\"Fast USB-C charger, 25 W\"], groups
' '$basket'"
check "the request page opened" "[ \"\$(changed \"\$out\" e2e-basket-request-1280-light)\" -gt 50000 ]"
check "the new order's page opened" "[ \"\$(changed \"\$out\" e2e-basket-order-1280-light)\" -gt 100000 ]"
check "the dark basket showed" "[ \"\$(changed \"\$dark\" e2e-basket-basket-1280-dark)\" -gt 100000 ]"
check "the shop's orders list opened" "[ \"\$(changed \"\$seller\" e2e-basket-seller-orders-1280-light)\" -gt 100000 ]"
if [ "$fail" != 0 ]; then cat "$log"; fi
exit "$fail"
