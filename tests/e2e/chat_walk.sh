#!/usr/bin/env bash
# The real client against the local sample backend on a private X server, through a conversation
# as a person would: a student opens the chat with a poll, votes, looks at the voters, long-presses
# a message for its actions and the poll's card for its own, reacts from the quick bar and from
# the picker (searched), replies by the button and by a swipe, jumps from a quoted card to the
# message it quotes and back, edits a message, opens the forward sheet and deletes a message for
# everyone. Then, in a group (through the group walk host, as the Connect tab does not list
# groups yet), votes for two answers of a poll and publishes a new poll. The conversation is shot
# again in the dark theme and both themes 800 px wide. Each run starts on a freshly seeded
# backend, so that the places below hold.
# Screenshots of each step are kept in <screenshot dir>/e2e-chat-*.png.
#   chat_walk.sh <nestova> <group_walk_host> <nestova_sample_backend> <first_window_probe> <screenshot dir>
set -euo pipefail
client=$1 host=$2 backend=$3 probe=$4 shots=$5
mkdir -p "$shots"
. "$(dirname "$0")/harness.sh"
start_display
export QT_QPA_PLATFORM=xcb NESTOVA_REDUCED_MOTION=1
# The seeded conversations are an hour or so old; at noon no day divider falls among their
# messages and moves the rows the walk presses.
TZ=$(noon_zone)
export TZ
shot() { echo "--shot $shots/e2e-chat-$1.png"; }
signed_in() { echo "--type $1 --key Tab --type $2 --key Return --wait-new 150000 --wait-log $work/backend.log:authenticated"; }
# The seeded id of the house group (a name-based UUID of the sample backend).
house=a530539a-31e4-5165-820d-001cf425b0e0

# Places in the 1280x720 window: the rail's Connect row, the hub's Chats tab and the third chat
# (Rudo's); in the
# conversation, the poll's second option and "View votes", the last message, the quick bar's
# first emoji and its "+", the picker's search field and first cell, the action buttons of
# others' messages (reply) and of own ones (edit, forward, delete), the delete dialog's button,
# the quoted card of the first reply (its message is above the window) and the button that
# scrolls back to the newest message.
connect="120,203" chats="447,96" rudo="600,429"
option2="115,459" view_votes="188,533" last="100,621" poll_card="60,530" first_message="100,138"
thumbs="486,630" more="793,629" picker_search="660,686" picker_first="352,455"
reply="640,686" own_last="1100,621" edit="733,686" forward="545,686" delete="920,686" confirm="755,413"
quoted_first="1115,461" newest="1244,564"
# In the 800x600 window, the bottom bar's Connect icon, the hub's Chats tab and Rudo's chat.
connect_narrow="333,570" chats_narrow="192,96" rudo_narrow="400,429"
# In the group (1280x720): the first and third answers, the attach button, its "Poll" item; on
# the editor, the question, the two options and "Send poll".
thursday="98,345" saturday="98,441" attach="32,688" poll_item="640,675"
question="640,141" answer1="620,297" answer2="620,388" send_poll="1250,31"

# Each step waits for what the next one needs: the page that a click opens (enough pixels of the
# window, or of the content beside the rail, changed), the conversation's own purple bubble once
# its messages have loaded, the picker's grid narrowing to the search, or the backend's line for a
# vote, reaction, message, edit or deletion that must have landed before the screenshot. The
# message a jump lands on is highlighted for a while: the screenshot waits until that has gone.
# After a deletion the list is laid out again: the screenshot waits for the poll's bars to show.
content="@255,0,1025,720" grid="@320,420,640,230"
loaded="--wait-mark 4F3E94:10000"
log="$work/backend.log"
client_args=()
run() { "$with_keyring" "$probe" --timeout-ms 200000 "$@" -- "$client" "${client_args[@]}"; }
run_group() {
  local theme=$1 width=$2 height=$3; shift 3
  "$with_keyring" "$probe" --timeout-ms 120000 "$@" -- "$host" "$house" "Fife Avenue House" "$theme" tendai sample-tendai "$width" "$height"
}
# A freshly seeded backend for the next run (the one before keeps running until the end).
fresh_backend() { rm -f "$work/env"; start_backend "$backend"; }

fresh_backend
fresh_profile light
# shellcheck disable=SC2046,SC2086
out=$(run --screenshot "$shots/e2e-chat-login.png" $(signed_in tendai sample-tendai) \
        --click $connect --wait-new 100000$content --click $chats --wait-new 20000$content \
        --click $rudo --wait-new 300000 $loaded $(shot light-1280) \
        --click $option2 --wait-log "$log:vote of tendai,for 2" --wait-mark 615690:100@38,446,24,24 $(shot voted) \
        --click $view_votes --wait-new 100000 $(shot voters) --key Escape --wait-new 100000 \
        --drag $last,$last,800 --wait-new 50000 $(shot actions) \
        --click $thumbs --wait-log "$log:reaction 👍 in" $(shot quick-reaction) \
        --drag $poll_card,$poll_card,800 --wait-new 50000 $(shot poll-actions) \
        --click $more --wait-new 100000 --click $picker_search --type rocket --wait-new 5000$grid $(shot picker-search) \
        --click $picker_first --wait-log "$log:reaction 🚀 in" $(shot picked-reaction) \
        --drag $first_message,$first_message,800 --wait-new 50000 --click $reply --wait-new 20000 $(shot replying) \
        --type "Yes, see you at seven" --key Return --wait-log-next "$log:message from tendai in" $(shot replied) \
        --drag 100,464,190,464,300 --wait-new 5000 $(shot swiped) \
        --type "Booked the library" --key Return --wait-log-next "$log:message from tendai in" $(shot swipe-sent) \
        --click $quoted_first --wait-new 50000 --wait-mark D1CCE2:1000 --wait-gone D1CCE2:1000 $(shot jumped) --click $newest --wait-new 50000 $(shot back-at-newest) \
        --drag $own_last,$own_last,800 --wait-new 50000 --click $edit --wait-new 20000 $(shot editing) \
        --key End --type " for seven" --key Return --wait-log "$log:message edited in" $(shot edited) \
        --drag $own_last,$own_last,800 --wait-new 50000 --click $forward --wait-new 200000 $(shot forward) \
        --key Escape --wait-new 200000 \
        --drag $own_last,$own_last,800 --wait-ms 300 --click $delete --wait-new 50000 $(shot delete-ask) \
        --click $confirm --wait-log "$log:message deleted for everyone in" --wait-mark 615690:3000 $(shot deleted)) || { echo "$out"; cat "$work/backend.log"; exit 1; }
echo "$out"
log_light=$(cat "$work/backend.log")

# The dark theme at 1280 px: the conversation, the voters, the actions and the picker.
fresh_backend
fresh_profile dark
printf '{ "campusIntroDone": true, "campusTermsAccepted": true, "app-theme": "dark" }\n' \
  >"$XDG_CONFIG_HOME/Nestova/Nestova/preferences.json"
# shellcheck disable=SC2046,SC2086
dark=$(run --screenshot "$shots/e2e-chat-dark-login.png" $(signed_in tendai sample-tendai) \
         --click $connect --wait-new 100000$content --click $chats --wait-new 20000$content \
         --click $rudo --wait-new 300000 $loaded $(shot dark-1280) \
         --click $view_votes --wait-new 100000 $(shot dark-voters) --key Escape --wait-new 100000 \
         --drag $last,$last,800 --wait-new 50000 $(shot dark-actions) \
         --click $more --wait-new 100000 $(shot dark-picker)) || { echo "$dark"; exit 1; }
echo "$dark"

# 800 px wide, dark and light: the conversation with its poll (the window is left a moment to
# draw its sign-in page before the typing starts).
narrow_chat="--click $connect_narrow --wait-new 50000 --click $chats_narrow --wait-new 10000 --click $rudo_narrow --wait-new 150000 $loaded"
client_args=(-qwindowgeometry 800x600+10+10)
fresh_backend
fresh_profile dark-narrow
printf '{ "campusIntroDone": true, "campusTermsAccepted": true, "app-theme": "dark" }\n' \
  >"$XDG_CONFIG_HOME/Nestova/Nestova/preferences.json"
# shellcheck disable=SC2046,SC2086
narrow_dark=$(run --screenshot "$shots/e2e-chat-dark-800-login.png" --wait-ms 300 $(signed_in tendai sample-tendai) \
                $narrow_chat $(shot dark-800)) \
  || { echo "$narrow_dark"; exit 1; }
echo "$narrow_dark"
fresh_backend
fresh_profile narrow
# shellcheck disable=SC2046,SC2086
narrow=$(run --screenshot "$shots/e2e-chat-light-800-login.png" --wait-ms 300 $(signed_in tendai sample-tendai) \
           $narrow_chat $(shot light-800)) \
  || { echo "$narrow"; exit 1; }
echo "$narrow"

# The group: two answers of its poll, then a new poll. Each run has a profile of its own: a profile
# holds the account's sealed chat cache, and its key stays in the keyring of the run that made it.
fresh_backend
fresh_profile group
# shellcheck disable=SC2046,SC2086
# The group's poll shows its bars once loaded; the dark group, the new poll in its purple bubble.
# A poll takes no second tap while a vote is on its way: each vote waits for its answer's tick.
group=$(run_group light 1280 720 --screenshot "$shots/e2e-chat-group-first.png" --wait-mark 615690:3000 $(shot group-1280) \
          --click $thursday --wait-log "$log:vote of tendai,for 1" --wait-mark 615690:100@38,332,24,24 \
          --click $saturday --wait-log "$log:vote of tendai,for 1,3" --wait-mark 615690:100@38,428,24,24 $(shot group-voted) \
          --click $attach --wait-new 50000 $(shot group-attach) --click $poll_item --wait-new 200000 $(shot group-create) \
          --click $question --type "What should we cook on Friday" --click $answer1 --type Pizza \
          --click $answer2 --type Curry --wait-ms 300 $(shot group-filled) \
          --click $send_poll --wait-log "$log:poll published by tendai" $(shot group-published)) || true
echo "$group"
log_group=$(cat "$work/backend.log")
fresh_profile group-dark
# shellcheck disable=SC2046,SC2086
group_dark=$(run_group dark 800 600 --screenshot "$shots/e2e-chat-group-dark-800.png" --wait-mark 4F3E94:15000 \
               $(shot group-dark-800-settled)) || true
echo "$group_dark"

value() { shot_value "$1" "$2\\.png" "$3"; }
area=$((1280 * 720 / 20))
check "the conversation opened" "[ \"\$(value \"\$out\" e2e-chat-light-1280 changed_pixels)\" -gt $area ]"
check "the voters page opened" "[ \"\$(value \"\$out\" e2e-chat-voters changed_pixels)\" -gt $area ]"
check "a long press showed the actions" "[ \"\$(value \"\$out\" e2e-chat-actions changed_pixels)\" -gt $((area / 4)) ]"
check "a long press on the poll card showed the actions" "[ \"\$(value \"\$out\" e2e-chat-poll-actions changed_pixels)\" -gt $((area / 4)) ]"
check "the picker opened over the chat" "[ \"\$(value \"\$out\" e2e-chat-picker-search changed_pixels)\" -gt $area ]"
check "the forward sheet opened" "[ \"\$(value \"\$out\" e2e-chat-forward changed_pixels)\" -gt $area ]"
check "the jump moved the list" "[ \"\$(value \"\$out\" e2e-chat-jumped changed_pixels)\" -gt $((area / 4)) ]"
check "the list came back to the newest message" "[ \"\$(value \"\$out\" e2e-chat-back-at-newest changed_pixels)\" -gt $((area / 4)) ]"
check "the vote reached the backend" "grep -q 'vote of tendai on poll .* for 2' <<<\"\$log_light\""
check "the quick reaction reached the backend" "grep -q 'reaction 👍 in' <<<\"\$log_light\""
check "the picked reaction reached the backend" "grep -q 'reaction 🚀 in' <<<\"\$log_light\""
check "both replies reached the backend" "[ \"\$(grep -c 'message from tendai in' <<<\"\$log_light\")\" -ge 2 ]"
check "the edit reached the backend" "grep -q 'message edited in' <<<\"\$log_light\""
check "the deletion reached the backend" "grep -q 'message deleted for everyone in' <<<\"\$log_light\""
check "the dark conversation shows" "[ \"\$(value \"\$dark\" e2e-chat-dark-1280 changed_pixels)\" -gt $area ]"
check "the narrow conversations show" "[ \"\$(value \"\$narrow\" e2e-chat-light-800 changed_pixels)\" -gt $((area / 2)) ] && [ \"\$(value \"\$narrow_dark\" e2e-chat-dark-800 changed_pixels)\" -gt $((area / 2)) ]"
check "the group editor opened" "[ \"\$(value \"\$group\" e2e-chat-group-create changed_pixels)\" -gt $area ]"
check "two answers were voted in the group" "grep -q 'vote of tendai on poll .* for 1,3' <<<\"\$log_group\""
check "the group poll was published" "grep -q 'poll published by tendai in $house' <<<\"\$log_group\""
if [ "$fail" != 0 ]; then cat "$work/backend.log"; fi
exit "$fail"
