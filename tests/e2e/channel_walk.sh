#!/usr/bin/env bash
# A channel's timeline against the local sample backend on a private X server, as a follower
# reads it: Tendai signs in, opens Sports Desk from the Connect hub's channel directory, sees the
# update the channel posts a moment later arrive live, opens the Campus News channel from the
# link card in the timeline and comes back, then scrolls up until older pages come in. The
# timeline is shot in both themes at 1280 and 700 px. Starts past the first-run intro and terms.
# Screenshots are kept in <screenshot dir>/e2e-channel-*.png.
#   channel_walk.sh <nestova> <nestova_sample_backend> <first_window_probe> <screenshot dir>
set -euo pipefail
client=$1 backend=$2 probe=$3 shots=$4
mkdir -p "$shots"
. "$(dirname "$0")/harness.sh"
# The backend posts the channel's fresh update once this file exists (see $fresh below).
export NESTOVA_SAMPLE_FRESH_UPDATE_FILE="$work/fresh-update"
start_world "$backend"
shot() { echo "--shot $shots/e2e-channel-$1.png"; }
log="$work/backend.log"
signed_in() { echo "--type $1 --key Tab --type $2 --key Return --wait-new 150000 --wait-log $log:authenticated"; }

# Places in the 1280x720 window: the rail's Connect row; the second row of the hub's channel
# directory (Sports Desk); the link card's "View channel" once the live update has come in; the
# middle of the timeline for the wheel.
connect="120,203" sports="700,383" view_channel="428,333" timeline="760,400"

# Each step waits for what the next one needs: the page that a click or key opens (enough pixels
# of the window, or of the content beside the rail, changed), the channel's "Following" button
# once its details are in, the timeline moving up for the fresh update and the backend's line for
# it, the timeline laid out again where the window narrows or widens, and the backend's line for
# an older page that the scroll asked for.
content="@255,0,1025,720"
following() { echo "--wait-mark $1:3000@1100,660,180,60"; }
open_sports() { echo "--click $connect --wait-new 100000$content --click $sports --wait-new 100000 $(following "$1")"; }
# Sports Desk posts a fresh update once the walk creates its file (the timeline is shot first, as
# it shows only until that update comes); the timeline then moves up for it.
fresh="--touch $work/fresh-update --wait-new 5000@255,40,770,620 --wait-log $log:Sports,Desk,posted,a,fresh,update"
# The left 700 px of the window hold the timeline laid out at either width.
relaid="--wait-new 20000@0,64,700,600"
older="--wait-log-next $log:Sports,Desk:,older,updates"

run() { "$with_keyring" "$probe" --timeout-ms 150000 "$@" -- "$client"; }

fresh_profile light
# shellcheck disable=SC2046,SC2086
out=$(run --screenshot "$shots/e2e-channel-login.png" $(signed_in tendai sample-tendai) $(open_sports E6DFF9) --snap $shots/e2e-channel-opened.png \
        $fresh $(shot light-1280) --resize 700,720 $relaid $(shot light-700) --resize 1280,720 $relaid \
        --click $view_channel --wait-new 100000 $(shot linked-channel) --key Escape --wait-new 100000 $(shot back) \
        --scroll $timeline,-15 --wait-new 100000 --scroll $timeline,-40 $older $(shot older)) \
  || { echo "$out"; cat "$work/backend.log"; exit 1; }
echo "$out"

fresh_profile dark
printf '{ "campusIntroDone": true, "campusTermsAccepted": true, "app-theme": "dark" }\n' \
  >"$XDG_CONFIG_HOME/Nestova/Nestova/preferences.json"
# shellcheck disable=SC2046,SC2086
dark=$(run --screenshot "$shots/e2e-channel-dark-login.png" $(signed_in tendai sample-tendai) $(open_sports 494458) \
         $(shot dark-1280) --resize 700,720 $relaid $(shot dark-700)) || { echo "$dark"; exit 1; }
echo "$dark"

changed() { shot_value "$1" "$2\\.png" changed_pixels; }
check "the channel posted its fresh update" "grep -q 'channel Sports Desk posted a fresh update' '$log'"
check "the channel opened from the menu" "[ \"\$(changed \"\$out\" e2e-channel-opened)\" -gt 100000 ]"
check "the live update showed" "[ \"\$(changed \"\$out\" e2e-channel-light-1280)\" -gt 5000 ]"
check "the link card opened Campus News" "[ \"\$(changed \"\$out\" e2e-channel-linked-channel)\" -gt 100000 ]"
check "back on the timeline" "[ \"\$(changed \"\$out\" e2e-channel-back)\" -gt 100000 ]"
check "older updates came in while scrolling up" "[ \"\$(changed \"\$out\" e2e-channel-older)\" -gt 100000 ]"
check "the dark timeline showed" "[ \"\$(changed \"\$dark\" e2e-channel-dark-1280)\" -gt 100000 ]"
if [ "$fail" != 0 ]; then cat "$log"; fi
exit "$fail"
