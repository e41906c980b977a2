#!/usr/bin/env bash
# The Connect hub against the local sample backend on a private X server, as a person would use
# it: Rudo signs in and opens the Connect tab (the channels with the unread badges of the strip),
# discovers Residence Life, follows it on its page, finds it back under "Following" and pins it
# from the row's long press (the pin goes out through the outbox and reaches the backend), then
# narrows the events to a campus and opens the groups. The hub is shot in both themes at 1280 and
# 700 px, where the strip scrolls and shows its cue.
# Screenshots are kept in <screenshot dir>/e2e-hub-*.png.
#   hub_walk.sh <nestova> <nestova_sample_backend> <first_window_probe> <screenshot dir>
set -euo pipefail
client=$1 backend=$2 probe=$3 shots=$4
mkdir -p "$shots"
. "$(dirname "$0")/harness.sh"
start_world "$backend"
shot() { echo "--shot $shots/e2e-hub-$1.png"; }
log="$work/backend.log"
signed_in() { echo "--type $1 --key Tab --type $2 --key Return --wait-new 150000 --wait-log $log:authenticated"; }

# Places in the 1280x720 window: the rail's Connect row; the strip's Groups and Events tabs; the
# "Following" and "Discover" chips; the third channel row; a channel page's "Follow" and back
# arrow; the pin sheet's entry; the events' campus drop-down.
connect="120,203" groups="575,96" events="831,96" following="316,195" discover="412,195"
third_row="700,461" follow="1218,688" back="27,31" pin_entry="411,675" campus="760,269"

# Each step waits for what the next one needs: the tab, list, page or sheet that a click or a long
# press brings (enough pixels of the window, or of the content beside the rail, changed; the screen
# then settles only once the client and the backend have finished answering), the backend's line
# for a follow or a pin that must have landed, the event card gone once the campus narrowed the
# events, a short settle where a drop-down opens or the window narrows.
content="@255,0,1025,720" event_card="@395,414,736,306"
run() { "$with_keyring" "$probe" --timeout-ms 150000 "$@" -- "$client"; }

fresh_profile light
# shellcheck disable=SC2046,SC2086
out=$(run --screenshot "$shots/e2e-hub-login.png" $(signed_in rudo.c sample-rudo) \
        --click $connect --wait-new 100000$content $(shot light-1280) \
        --click $discover --wait-new 20000$content $(shot discover) \
        --click $third_row --wait-new 100000 --click $follow --wait-log "$log:channel Residence Life: followed" $(shot followed) \
        --click $back --wait-new 100000 --click $following --wait-new 20000$content $(shot following) \
        --drag $third_row,$third_row,800 --wait-new 100000 $(shot pin-sheet) \
        --click $pin_entry --wait-new 100000 --wait-log "$log:: pinned" $(shot pinned) \
        --click $events --wait-new 100000$content $(shot events) \
        --click $campus --wait-ms 300 --key Down --key Down --key Return --wait-gone FAF8FD:1000$event_card $(shot events-campus) \
        --click $groups --wait-new 20000$content $(shot groups) \
        --resize 700,720 --wait-ms 300 $(shot light-700)) || { echo "$out"; cat "$work/backend.log"; exit 1; }
echo "$out"

fresh_profile dark
printf '{ "campusIntroDone": true, "campusTermsAccepted": true, "app-theme": "dark" }\n' \
  >"$XDG_CONFIG_HOME/Nestova/Nestova/preferences.json"
# shellcheck disable=SC2046,SC2086
dark=$(run --screenshot "$shots/e2e-hub-dark-login.png" $(signed_in tendai sample-tendai) \
         --click $connect --wait-new 100000$content $(shot dark-1280) --click $groups --wait-new 20000$content $(shot dark-groups) \
         --resize 700,720 --wait-ms 300 $(shot dark-700)) || { echo "$dark"; exit 1; }
echo "$dark"

value() { shot_value "$1" "$2\\.png" "$3"; }
area=$((1280 * 720 / 20))
check "the Connect tab shows the hub" "[ \"\$(value \"\$out\" e2e-hub-light-1280 changed_pixels)\" -gt $area ]"
check "Discover lists more channels" "[ \"\$(value \"\$out\" e2e-hub-discover changed_pixels)\" -gt 1000 ]"
check "the channel page opened and was followed" "grep -q 'channel Residence Life: followed' '$work/backend.log'"
check "the pin sheet opened" "[ \"\$(value \"\$out\" e2e-hub-pin-sheet changed_pixels)\" -gt $((area / 4)) ]"
check "the pin reached the backend through the outbox" "grep -q ': pinned' '$work/backend.log'"
check "the events tab shows" "[ \"\$(value \"\$out\" e2e-hub-events changed_pixels)\" -gt $area ]"
check "the campus filter narrowed the events" "[ \"\$(value \"\$out\" e2e-hub-events-campus changed_pixels)\" -gt $((area / 4)) ]"
check "the groups tab shows" "[ \"\$(value \"\$out\" e2e-hub-groups changed_pixels)\" -gt $area ]"
check "the dark hub shows" "[ \"\$(value \"\$dark\" e2e-hub-dark-1280 changed_pixels)\" -gt $area ]"
if [ "$fail" != 0 ]; then cat "$work/backend.log"; fi
exit "$fail"
