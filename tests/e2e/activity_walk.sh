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
steps=""
for i in "${!names[@]}"; do
  steps+=" --click 600,$((97 + 65 * i - (i > 2 ? 1 : 0))) --wait-changed 100001 --snap $shots/e2e-activity-${names[$i]}.png"
  steps+=" --wait-ms 1500 --key Escape --wait-changed 100001 --wait-ms 1500 $(shot "back-${names[$i]}")"
done
# shellcheck disable=SC2086
out=$("$with_keyring" "$probe" --timeout-ms 200000 --screenshot "$shots/e2e-activity-list-light-1280.png" --wait-ms 2500 \
        $steps --click 600,418 --wait-ms 3500 $(shot item) --click 573,868 --wait-ms 3500 $(shot enquiry) \
        --click 1245,867 --wait-ms 2500 $(shot enquiry-sent) \
        -- "$host" light tendai sample-tendai 1280 900 2>&1) || { echo "$out"; cat "$work/backend.log"; exit 1; }
echo "$out" | grep -v "^ALSA\|nestova.media"

# Dark, 800 px, scrolled to the end: the stay alert, the new follower and the verification notice.
end="--scroll 400,500,10 --wait-ms 1200"
# shellcheck disable=SC2086
out2=$("$with_keyring" "$probe" --timeout-ms 120000 --screenshot "$shots/e2e-activity-list-dark-800.png" --wait-ms 2500 \
         $end $(shot list-dark-800-end) --click 500,282 --wait-ms 4000 $(shot stay-alert) --key Escape --wait-ms 1500 \
         $end --click 500,153 --wait-ms 3000 $(shot follow) --key Escape --wait-ms 1500 \
         $end --click 500,672 --wait-ms 3000 $(shot verify) \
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
