#!/usr/bin/env bash
# The real client against the local sample backend on a private X server: a sample student signs
# in and lands on Home. The feed pages as the student wheels down, a refresh (F5) at the top loads
# the first page again, "Messages" opens the inbox, and once the chat with a hundred
# unread messages was read and closed, the messages badge on Home falls from "99+"; "Activity"
# opens the activity list. At 1280 px, then at 800 px. Screenshots go to
# <screenshot dir>/e2e-home-*.png.
#   home_feed_walk.sh <nestova> <nestova_sample_backend> <first_window_probe> <screenshot dir> [light|dark]
set -euo pipefail
client=$1 backend=$2 probe=$3 shots=$4 theme=${5:-light}
mkdir -p "$shots"
. "$(dirname "$0")/harness.sh"
start_world "$backend"
shot() { echo "--shot $shots/e2e-home-$theme-$1.png"; }
value() { shot_value "$out" "e2e-home-$theme-$1.png" "$2"; }

fresh_profile home
if [ "$theme" = dark ]; then
  printf '{ "campusIntroDone": true, "campusTermsAccepted": true, "app-theme": "dark" }\n' \
    >"$XDG_CONFIG_HOME/Nestova/Nestova/preferences.json"
fi
# At 1280 px Home's column runs from x 452 to 1072: "Activity" at its left end, "Search people"
# and "Messages" at its right. In the inbox, nyasha.books (99+ unread) is the eighth chat.
activity="${ACTIVITY:-480,29}" messages="${MESSAGES:-1027,29}" nyasha="${NYASHA:-640,745}"
# Each step waits for what the next one needs: Home once its feed and both badges have loaded
# (the verified badge of a post, the red "18" and "99+"), the backend's line for the page that
# the wheel asked for and for the first page that a pull past the top or F5 asked for again, the
# page that a click opens (enough pixels of the window changed), the inbox's eighth row, the
# chat's bubbles and its read mark reaching the backend, the messages badge falling below "99+",
# the activity list's rows and, at 800 px, the bottom bar's icons.
log="$work/backend.log"
column="@452,110,620,690" messages_badge="@990,0,90,30" activity_badge="@460,0,90,30"
home_loaded="--wait-mark 1685F8:50$column --wait-mark E53935:200$messages_badge --wait-mark E53935:150$activity_badge"
# The theme's colours of the others' bubbles, of the activity list's dividers and of the bottom
# bar's unselected icons.
if [ "$theme" = dark ]; then bubble=211D2D divider=4E495B icons=B8AEC7; else bubble=FAF8FD divider=D1CED8 icons=68667C; fi
# shellcheck disable=SC2046,SC2086
out=$("$with_keyring" "$probe" --timeout-ms 200000 --count-colour E53935 \
        --screenshot "$shots/e2e-home-$theme-login.png" \
        --type "tendai" --key Tab --type "sample-tendai" --key Return --wait-new 150000 --wait-log "$log:authenticated" \
        --resize 1280,800 $home_loaded $(shot home-1280) \
        --scroll 760,500,30 --wait-log-next "$log:home feed page of tendai after" $(shot paged) \
        --scroll 760,500,-200 --wait-log-next "$log:home feed page of tendai from the newest" $(shot top-again) \
        --click 330,400 --key F5 --wait-log-next "$log:home feed page of tendai from the newest" $(shot refreshed) \
        --click $messages --wait-new 300000 --wait-mark 1685F8:60@0,700,1280,100 $(shot inbox) \
        --click $nyasha --wait-new 200000 --wait-mark $bubble:200000 --wait-log "$log:messages read by tendai" $(shot chat) \
        --click 27,31 --wait-new 200000 --click 27,31 --wait-new 300000 --wait-gone E53935:200$messages_badge $(shot read) \
        --click $activity --wait-new 300000 --wait-mark $divider:5000@300,60,900,740 $(shot activity) \
        --click 27,31 --wait-new 300000 \
        --resize 800,800 --wait-mark $icons:500@0,740,800,60 $(shot home-800) \
        -- "$client") || { echo "$out"; cat "$work/backend.log"; exit 1; }
echo "$out"
check "wheeling down paged the feed" "[ \"\$(value paged changed_pixels)\" -gt 100000 ]"
# The refresh's new order may keep the posts the window shows and move only those below, so
# the shot after F5 is looked at but not measured; the order rule itself is unit-tested.
check "Messages opened the inbox" "[ \"\$(value inbox changed_pixels)\" -gt 100000 ]"
check "the chat opened" "[ \"\$(value chat changed_pixels)\" -gt 100000 ]"
check "the messages badge fell after the chat was read" \
  "[ \"\$(value read colour_pixels)\" -lt \"\$(value home-1280 colour_pixels)\" ]"
check "Activity opened the activity list" "[ \"\$(value activity changed_pixels)\" -gt 100000 ]"
exit $fail
