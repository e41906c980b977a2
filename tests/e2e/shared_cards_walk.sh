#!/usr/bin/env bash
# The real client against the local sample backend on a private X server: Tendai opens the chat
# in which he and Tariro shared a campus event and a board request, opens the request from its
# card (the shared board post page, whose bottom bar messages the poster), comes back, and opens
# the event from its card (the event page, where he says he is going). The backend's log shows
# the attendance arriving. Screenshots of each step are kept in <screenshot dir>/e2e-shared-cards-*.png.
#   shared_cards_walk.sh <nestova> <nestova_sample_backend> <first_window_probe> <screenshot dir>
set -euo pipefail
client=$1 backend=$2 probe=$3 shots=$4
mkdir -p "$shots"
. "$(dirname "$0")/harness.sh"
start_world "$backend"
shot() { echo "--shot $shots/e2e-shared-cards-$1.png"; }

# Places in the 1280x720 window: the rail's Connect row; the hub's Chats tab; the last chat of the
# inbox once scrolled (the shared kinds); in that chat, opened at its foot, the request's "View
# post" and the event's "View event"; the bottom bar of either page.
connect="120,203" chats="447,100" last_chat="500,690" view_post="153,368" view_event="1116,135" bottom="640,684"

# Each step waits for what the next one needs: the tab or page that a click or key opens (enough
# pixels of the window, or of the content beside the rail, changed), the inbox's rows once
# scrolled, a conversation's own purple bubbles once its messages have loaded, the bottom bar of
# the post and event pages, the button answering the tap and the attendance reaching the backend.
log="$work/backend.log"
content="@255,0,1025,720" rows="@255,140,1025,580" bar="@0,660,1280,60"
loaded="--wait-mark 4F3E94:10000"
fresh_profile light
# shellcheck disable=SC2046,SC2086
out=$("$with_keyring" "$probe" --timeout-ms 200000 --screenshot "$shots/e2e-shared-cards-login.png" \
        --type tendai --key Tab --type sample-tendai --key Return --wait-new 150000 --wait-log "$log:authenticated" \
        --click $connect --wait-new 100000$content --click $chats --wait-new 20000$content \
        --scroll 700,500,30 --wait-new 20000$rows \
        --click $last_chat --wait-new 300000 $loaded $(shot chat) \
        --click $view_post --wait-new 100000 --wait-mark 615690:40000$bar $(shot post) \
        --click $bottom --wait-new 150000 $loaded $(shot post-message) \
        --key Escape --wait-new 100000 --key Escape --wait-new 100000 $loaded $(shot back) \
        --click $view_event --wait-new 200000 --wait-mark 615690:25000$bar $(shot event) \
        --click $bottom --wait-new 100$bar --wait-log "$log:attending,yes" $(shot event-going) \
        -- "$client" 2>&1) || { echo "$out"; cat "$work/backend.log"; exit 1; }
echo "$out"

changed() { shot_value "$out" "$1\\.png" changed_pixels; }
check "the event was attended from its page" "grep -q 'event .* attending yes' '$log'"
for step in chat post post-message back event event-going; do
  check "the window changed at $step" "[ \"\$(changed e2e-shared-cards-$step)\" -gt 200 ]"
done
# The request's page and the event's page differ from the chat they were opened from.
check "the post page is not the chat" "[ \"\$(changed e2e-shared-cards-post)\" -gt 50000 ]"
check "the event page is not the chat" "[ \"\$(changed e2e-shared-cards-event)\" -gt 50000 ]"
if [ "$fail" != 0 ]; then cat "$log"; fi
exit "$fail"
