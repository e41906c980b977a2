#!/usr/bin/env bash
# The Activity page against the local sample backend on a private X server, as the sample student
# uses it: each of the newest notices (a liked post, spotlight and moment, comments on a moment
# and a post, a market alert, a campus poll, a channel update, an event and a booking reminder)
# opens its own screen, and going back shows the list with that notice read; from the market
# alert's item "Message seller" opens the conversation with the seller, the item attached and the
# first text written, and sending it posts the item. Further down, the stay alert, the new
# follower and the verification notice open theirs (dark, 800 px). The Home tab that will open
# this page comes later, so a test-only entry (activity_walk_host) stands in for it.
# Screenshots are kept in <screenshot dir>/e2e-activity-*.png.
#   activity_walk.sh <activity_walk_host> <nestova_sample_backend> <first_window_probe> <screenshot dir>
set -euo pipefail
host=$1 backend=$2 probe=$3 shots=$4
mkdir -p "$shots"
. "$(dirname "$0")/harness.sh"
start_world "$backend"
fresh_profile student
shot() { echo "--shot $shots/e2e-activity-$1.png"; }
changed() { shot_value "$1" "e2e-activity-$2\\.png" changed_pixels; }

# The rows of the 1280x900 list, newest first, 65 px apart from the first at y 97; the item
# page's "Message seller" and the conversation's send button.
names=(post-like spotlight-like moment-like moment-comment post-comment market-alert poll channel event booking)
# Each step waits for what the next one needs: the list once loaded (the dots of its unread rows),
# the screen that a row opens (enough pixels changed since the click; the viewers that play by
# themselves are shot the moment they come, the other screens once settled), the list back after
# Escape with that row's dot gone (the notice read), the item page and the conversation, the
# backend's line for the text sent; at 800 px, the list scrolled to its end (the scroll bar's
# thumb at the foot of the window).
log="$work/backend.log"
dot=4F3E94
steps=""
for i in "${!names[@]}"; do
  y=$((97 + 65 * i - (i > 2 ? 1 : 0)))
  case ${names[$i]} in
    spotlight-like | moment-like) came="--wait-changed 100001" ;;
    *) came="--wait-new 100001" ;;
  esac
  steps+=" --click 600,$y $came --snap $shots/e2e-activity-${names[$i]}.png"
  steps+=" --key Escape --wait-changed 100001 --wait-gone $dot:20@980,$((y - 12)),30,24 $(shot "back-${names[$i]}")"
done
# shellcheck disable=SC2086
out=$("$with_keyring" "$probe" --timeout-ms 200000 --until-colour $dot:400@980,80,30,660 \
        --screenshot "$shots/e2e-activity-list-light-1280.png" \
        $steps --click 600,418 --wait-new 100001 $(shot item) --click 573,868 --wait-new 100001 $(shot enquiry) \
        --click 1245,867 --wait-log "$log:message from tendai in" $(shot enquiry-sent) \
        -- "$host" light tendai sample-tendai 1280 900 2>&1) || { echo "$out"; cat "$work/backend.log"; exit 1; }
echo "$out" | grep -v "^ALSA\|nestova.media"

# Dark, 800 px, scrolled to the end: the stay alert, the new follower and the verification notice.
end="--scroll 400,500,10 --wait-mark 4E4957:400@785,800,15,100"
back="--key Escape --wait-changed 100001"
# shellcheck disable=SC2086
out2=$("$with_keyring" "$probe" --timeout-ms 120000 --until-colour CDBDFF:1500 --screenshot "$shots/e2e-activity-list-dark-800.png" \
         $end $(shot list-dark-800-end) --click 500,282 --wait-new 100001 $(shot stay-alert) $back \
         $end --click 500,153 --wait-new 100001 $(shot follow) $back \
         $end --click 500,672 --wait-new 100001 $(shot verify) \
         -- "$host" dark tendai sample-tendai 800 900 2>&1) || { echo "$out2"; cat "$work/backend.log"; exit 1; }
echo "$out2" | grep -v "^ALSA\|nestova.media"

for name in "${names[@]}" item enquiry; do
  check "the $name notice opened a page" "[ \"\$(changed \"\$out\" $name)\" -gt 100000 ]"
done
for name in "${names[@]}"; do
  check "going back from $name showed the list" "[ \"\$(changed \"\$out\" back-$name)\" -gt 100000 ]"
done
check "sending the enquiry showed the message" "[ \"\$(changed \"\$out\" enquiry-sent)\" -gt 2000 ]"
for name in stay-alert follow verify; do
  check "the $name notice opened a page" "[ \"\$(changed \"\$out2\" $name)\" -gt 100000 ]"
done
if [ "$fail" != 0 ]; then cat "$work/backend.log"; fi
exit "$fail"
