#!/usr/bin/env bash
# A channel's admin and a follower against the local sample backend on a private X server. Rudo,
# who runs Sports Desk, posts a text, answers an update from its options (a long press, then
# "Reply") and publishes a poll from the composer's sheet. Tendai then opens the channel, reacts
# to an update from its options and searches the timeline. Shot in both themes at 1280 and 700
# px. Files, photos and locations are not walked here: the system's file dialog and position
# cannot be driven from outside; the composer's tests cover them with fakes.
# Screenshots are kept in <screenshot dir>/e2e-channel-actions-*.png.
#   channel_actions_walk.sh <nestova> <nestova_sample_backend> <first_window_probe> <screenshot dir>
set -euo pipefail
client=$1 backend=$2 probe=$3 shots=$4
mkdir -p "$shots"
. "$(dirname "$0")/harness.sh"
start_world "$backend"
shot() { echo "--shot $shots/e2e-channel-actions-$1.png"; }
log="$work/backend.log"
signed_in() { echo "--type $1 --key Tab --type $2 --key Return --wait-new 150000 --wait-log $log:authenticated"; }
run() { "$with_keyring" "$probe" --timeout-ms 200000 "$@" -- "$client"; }

# Places in the 1280x720 window: the rail's Connect row and the second row of the hub's channel
# directory (Sports Desk for both people); the composer's field and attach button; an update card near
# the bottom of the timeline (held for the options); the options' "Reply"; the follower's quick thumbs-up;
# the attach sheet's "Poll"; the poll editor's question, two options and send; the search icon.
connect="120,203" sports="700,383"
field="640,687" attach="32,687" card="700,560" reply="388,608" poll="640,610"
# The follower's sheet for the poll at the bottom is shorter: no "Forward" for a poll, the safety
# menu in place of the admin's entries.
thumbs="410,632"
question="640,141" option1="640,296" option2="640,387" send_poll="1250,31" search="1250,31"
# Each step waits for what the next one needs: the page, sheet or editor that a click or a long
# press brings (enough pixels of the window, or of the content beside the rail, changed; the screen
# then settles only once the client and the backend have finished answering), the backend's line
# for each update or reaction that must have landed (a new one for each post), the search's marks
# on the matches, a short settle where the window narrows.
content="@255,0,1025,720"
open_sports="--click $connect --wait-new 100000$content --click $sports --wait-new 100000$content"
hold="--drag $card,$card,700 --wait-new 100000"
posted="--wait-log-next $log:update,posted"
found="--wait-mark FFE082:200"
# Sports Desk posts a fresh update a few seconds after its first reader came by: the admin's first
# screenshot waits for it, live in the open timeline.
fresh="--wait-log $log:Sports,Desk,posted,a,fresh,update"
# Above the poll at the bottom, once the admin's posts are in: the text answer's card.
text_card="700,300"

fresh_profile admin
# shellcheck disable=SC2046,SC2086
admin=$(run --screenshot "$shots/e2e-channel-actions-login.png" $(signed_in rudo.c sample-rudo) $open_sports $fresh \
          $(shot admin-opened) \
          --click $field --type "Kick-off moved to nine on Saturday." --key Return $posted $(shot posted) \
          $hold $(shot options) --click $reply --wait-new 100000 $(shot replying) \
          --type "Bring water, it will be hot." --key Return $posted $(shot replied) \
          --click $attach --wait-new 100000 $(shot sheet) --click $poll --wait-new 100000 \
          --click $question --type "Which kit colour on Saturday" --click $option1 --type "Blue" \
          --click $option2 --type "White" $(shot poll-editor) --click $send_poll $posted $(shot poll-posted) \
          --resize 700,720 --wait-ms 300 $(shot admin-light-700)) || { echo "$admin"; cat "$work/backend.log"; exit 1; }
echo "$admin"

fresh_profile member
# shellcheck disable=SC2046,SC2086
member=$(run --screenshot "$shots/e2e-channel-actions-member-login.png" $(signed_in tendai sample-tendai) $open_sports \
           $(shot member-light-1280) $hold $(shot member-options) --click $thumbs --wait-log "$log:channel Sports Desk: reaction" \
           $(shot reacted) --click $search --wait-new 5000 --type "kick" $found $(shot search-light-1280) \
           --resize 700,720 --wait-ms 300 $(shot search-light-700)) || { echo "$member"; cat "$work/backend.log"; exit 1; }
echo "$member"

fresh_profile dark
printf '{ "campusIntroDone": true, "campusTermsAccepted": true, "app-theme": "dark" }\n' \
  >"$XDG_CONFIG_HOME/Nestova/Nestova/preferences.json"
# shellcheck disable=SC2046,SC2086
dark=$(run --screenshot "$shots/e2e-channel-actions-dark-login.png" $(signed_in tendai sample-tendai) $open_sports \
         $(shot dark-1280) --click $search --wait-new 5000 --type "water" $found $(shot search-dark-1280) \
         --resize 700,720 --wait-ms 300 $(shot search-dark-700)) || { echo "$dark"; exit 1; }
echo "$dark"

fresh_profile dark-admin
printf '{ "campusIntroDone": true, "campusTermsAccepted": true, "app-theme": "dark" }\n' \
  >"$XDG_CONFIG_HOME/Nestova/Nestova/preferences.json"
# shellcheck disable=SC2046,SC2086
dark_admin=$(run --screenshot "$shots/e2e-channel-actions-dark-admin-login.png" $(signed_in rudo.c sample-rudo) $open_sports \
               --drag $text_card,$text_card,700 --wait-new 100000 --click $reply --wait-new 100000 $(shot admin-dark-1280) \
               --resize 700,720 --wait-ms 300 $(shot admin-dark-700)) || { echo "$dark_admin"; exit 1; }
echo "$dark_admin"

changed() { shot_value "$1" "$2\\.png" changed_pixels; }
area=$((1280 * 720 / 20))
posted=$(grep -c 'channel Sports Desk: update posted' "$log" || true)
echo "updates posted: $posted"
check "the text, the reply and the poll were posted" "[ \"$posted\" -ge 3 ]"
check "the options opened on a long press" "[ \"\$(changed \"\$admin\" e2e-channel-actions-options)\" -gt $area ]"
check "the poll editor opened" "[ \"\$(changed \"\$admin\" e2e-channel-actions-poll-editor)\" -gt $area ]"
check "the poll came back to the timeline" "[ \"\$(changed \"\$admin\" e2e-channel-actions-poll-posted)\" -gt $area ]"
check "the follower's reaction reached the backend" "grep -q 'channel Sports Desk: reaction' '$log'"
check "the search bar showed" "[ \"\$(changed \"\$member\" e2e-channel-actions-search-light-1280)\" -gt 2000 ]"
check "the dark timeline showed" "[ \"\$(changed \"\$dark\" e2e-channel-actions-dark-1280)\" -gt $area ]"
if [ "$fail" != 0 ]; then cat "$log"; fi
exit "$fail"
