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
# Each step waits for what the next one needs: the page that a click opens (enough pixels
# changed), the results of a search once its pause has run out (the verified badge of the account
# found, at the top of the list, where the explorer shows none), a follow or an unfollow done
# (the count of followers changed, the button back from "Please wait": enabled again, under the
# pointer), and the followers page that a scroll asked for (the backend's line).
signed_in="--key Return --wait-new 200000 --wait-log $work/backend.log:authenticated"
found="--wait-ms 300 --wait-mark 1685F8:60@0,140,1280,130" content="@0,190,1280,610" button="@116,180,1138,38"
toggled="--wait-new 20@640,125,90,30 --wait-mark 6E6499:40000$button"
# shellcheck disable=SC2046,SC2086
out=$("$with_keyring" "$probe" --timeout-ms 200000 --screenshot "$shots/e2e-search-$theme-login.png" \
        --type "tendai" --key Tab --type "sample-tendai" $signed_in --resize 1280,800 --wait-ms 300 $(shot home) \
        --click 982,28 --wait-new 500000 $(shot explore) \
        --click 640,101 --type @rudo $found $(shot rudo-found) \
        --click 100,400 --wait-new 500000 $(shot reel-open) \
        --click 1250,37 --wait-new 500000 $(shot reel-closed) \
        --click 640,205 --wait-new 500000 $(shot rudo-page) \
        --click 684,199 $toggled $(shot unfollowed) \
        --click 684,199 $toggled $(shot followed) \
        --click 684,150 --wait-new 200000 $(shot followers-list) \
        --scroll 640,400,60 --wait-log-next "$work/backend.log:connections page of" $(shot followers-scrolled) \
        --click 27,31 --wait-new 200000 --click 27,31 --wait-new 200000 \
        --click 1248,101 --click 640,101 --type @campusm $found $(shot shop-found) \
        --click 640,205 --wait-new 200000 $(shot shop-page) \
        --click 640,341 --wait-new 200000 $(shot catalogue-products) \
        --click 409,161 --wait-new 20000$content $(shot catalogue-services) \
        --click 501,161 --wait-new 20000$content $(shot catalogue-stores) \
        --click 583,161 --wait-new 20000$content $(shot catalogue-stays-1280) \
        --resize 800,800 --wait-ms 300 $(shot catalogue-stays-800) \
        --click 27,31 --wait-new 50000 --click 27,31 --wait-new 50000 $(shot search-800) \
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
