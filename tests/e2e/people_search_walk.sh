#!/usr/bin/env bash
# The real client against the local sample backend on a private X server. A student opens "Search
# people" from Home, finds a friend by "@" and her username, opens one of her reels and closes
# it, opens her page and unfollows and follows her, opens her followers and scrolls them; then
# finds the sample shop, opens its catalogue and switches its segments. At 1280 px in the light
# theme, then at 800 px in the dark one. Screenshots go to <screenshot dir>/e2e-search-*.png.
#   people_search_walk.sh <nestova> <nestova_sample_backend> <first_window_probe> <screenshot dir> [light|dark]
set -euo pipefail
client=$1 backend=$2 probe=$3 shots=$4 theme=${5:-light}
mkdir -p "$shots"
. "$(dirname "$0")/harness.sh"
start_world "$backend"
shot() { echo "--shot $shots/e2e-search-$theme-$1.png"; }
changed() { shot_value "$out" "e2e-search-$theme-$1" changed_pixels; }

fresh_profile search
if [ "$theme" = dark ]; then
  printf '{ "campusIntroDone": true, "campusTermsAccepted": true, "app-theme": "dark" }\n' \
    >"$XDG_CONFIG_HOME/Nestova/Nestova/preferences.json"
fi
# shellcheck disable=SC2046,SC2086
out=$("$with_keyring" "$probe" --timeout-ms 200000 --screenshot "$shots/e2e-search-$theme-login.png" \
        --type "tendai" --key Tab --type "sample-tendai" --key Return --wait-log "$work/backend.log:authenticated" --wait-ms 2000 \
        --resize 1280,800 --wait-ms 1500 $(shot home) \
        --click 982,28 --wait-ms 2500 $(shot explore) \
        --click 640,101 --type @rudo --wait-ms 2500 $(shot rudo-found) \
        --click 100,400 --wait-ms 2500 $(shot reel-open) \
        --click 1250,37 --wait-ms 1500 $(shot reel-closed) \
        --click 640,205 --wait-ms 3000 $(shot rudo-page) \
        --click 684,199 --wait-ms 2500 $(shot unfollowed) \
        --click 684,199 --wait-ms 2500 $(shot followed) \
        --click 684,150 --wait-ms 3000 $(shot followers-list) \
        --scroll 640,400,60 --wait-ms 2000 $(shot followers-scrolled) \
        --click 27,31 --wait-ms 1500 --click 27,31 --wait-ms 1500 \
        --click 1248,101 --click 640,101 --type @campusm --wait-ms 2500 $(shot shop-found) \
        --click 640,205 --wait-ms 3000 $(shot shop-page) \
        --click 640,341 --wait-ms 3000 $(shot catalogue-products) \
        --click 409,161 --wait-ms 2500 $(shot catalogue-services) \
        --click 501,161 --wait-ms 2500 $(shot catalogue-stores) \
        --click 583,161 --wait-ms 2500 $(shot catalogue-stays-1280) \
        --resize 800,800 --wait-ms 1500 $(shot catalogue-stays-800) \
        --click 27,31 --wait-ms 1500 --click 27,31 --wait-ms 1500 $(shot search-800) \
        -- "$client") || { echo "$out"; cat "$work/backend.log"; exit 1; }
echo "$out"
check "the search opened on the explorer" "[ \"\$(changed explore)\" -gt 100000 ]"
check "the search found the friend" "[ \"\$(changed rudo-found)\" -gt 20000 ]"
check "a reel opened" "[ \"\$(changed reel-open)\" -gt 100000 ]"
check "her page opened" "[ \"\$(changed rudo-page)\" -gt 100000 ]"
check "unfollowing changed the count and the button" "[ \"\$(changed unfollowed)\" -gt 500 ]"
check "following again changed them back" "[ \"\$(changed followed)\" -gt 500 ]"
check "the followers list opened" "[ \"\$(changed followers-list)\" -gt 20000 ]"
check "the followers scrolled" "[ \"\$(changed followers-scrolled)\" -gt 5000 ]"
check "the shop was found" "[ \"\$(changed shop-found)\" -gt 20000 ]"
check "the catalogue opened" "[ \"\$(changed catalogue-products)\" -gt 50000 ]"
check "Services showed" "[ \"\$(changed catalogue-services)\" -gt 2000 ]"
check "Stores showed" "[ \"\$(changed catalogue-stores)\" -gt 2000 ]"
check "Stays showed" "[ \"\$(changed catalogue-stays-1280)\" -gt 2000 ]"
exit $fail
