#!/usr/bin/env bash
# Managing a channel against the local sample backend on a private X server. Rudo, who created
# Sports Desk, opens its info page from the timeline's title, makes Tendai an admin on the
# members page, renames the channel in the editor; Tendai unfollows and follows again from the
# info page; Rudo finally deletes the channel. The info page is shot in both themes at 1280 and
# 700 px. Creating a channel is not walked: the Connect tab offers no entry for it yet; the
# editor's tests and the sample backend's tests cover it.
# Screenshots are kept in <screenshot dir>/e2e-channel-info-*.png.
#   channel_info_walk.sh <nestova> <nestova_sample_backend> <first_window_probe> <screenshot dir>
set -euo pipefail
client=$1 backend=$2 probe=$3 shots=$4
mkdir -p "$shots"
. "$(dirname "$0")/harness.sh"
start_world "$backend"
shot() { echo "--shot $shots/e2e-channel-info-$1.png"; }
signed_in() { echo "--type $1 --key Tab --type $2 --key Return --wait-new 150000 --wait-log $log:authenticated"; }
log="$work/backend.log"
run() { "$with_keyring" "$probe" --timeout-ms 200000 "$@" -- "$client"; }

# Places in the 1280x720 window: the rail's Connect row and the second row of the hub's channel
# directory (Sports Desk); the timeline's title; on the info page of an admin, "Unfollow"/"Follow",
# "Members & admins", "Edit channel" and "Delete channel"; the second member's menu and the
# role dialog's "Confirm"; the app bar's back arrow; the editor's name field and save button;
# the deletion dialog's "Delete".
connect="120,203" sports="700,383" title="340,32" back="27,31"
follow="399,413" admins="432,461" edit="410,557" delete="417,605"
member_menu="1250,157" confirm="730,386" name="960,313" save="640,636" remove="755,403"
# Each step waits for what the next one needs: the page, menu or dialog that a click opens (enough
# pixels of the window, or of the content beside the rail, changed; the screen then settles only
# once the client and the backend have finished answering), the backend's line for a change that
# must have landed before the screenshot, a short settle where a menu opens or the window narrows.
content="@255,0,1025,720"
open_sports="--click $connect --wait-new 100000$content --click $sports --wait-new 100000$content"
info="--click $title --wait-new 100000"
# Sports Desk posts a fresh update a few seconds after its first reader came by: the timeline
# shot after the renaming waits for it.
fresh="--wait-log $log:Sports,Desk,posted,a,fresh,update"

fresh_profile creator
# shellcheck disable=SC2046,SC2086
creator=$(run --screenshot "$shots/e2e-channel-info-login.png" $(signed_in rudo.c sample-rudo) $open_sports $info $(shot light-1280) \
            --click $admins --wait-new 10000 $(shot members) --click $member_menu --wait-ms 300 --key Down --key Return --wait-new 100000 \
            $(shot role-dialog) --click $confirm --wait-new 100000 --wait-log "$log:channel Sports Desk: role admin" $(shot made-admin) \
            --click $back --wait-new 10000 $info --click $edit --wait-new 20000 $(shot editor) \
            --click $name --key End --type " Live" --click $save --wait-new 100000 --wait-log "$log:channel Sports Desk Live: changed" \
            $fresh $(shot renamed) --resize 700,720 --wait-ms 300 --click $title --wait-new 100000 $(shot light-700)) \
  || { echo "$creator"; cat "$work/backend.log"; exit 1; }
echo "$creator"

fresh_profile follower
# shellcheck disable=SC2046,SC2086
follower=$(run --screenshot "$shots/e2e-channel-info-follower-login.png" $(signed_in tendai sample-tendai) $open_sports $info \
             $(shot follower-info) --click $follow --wait-new 100000 --wait-log "$log:channel Sports Desk Live: unfollowed" \
             $(shot unfollowed) $info --click $follow --wait-new 100000 --wait-log "$log:channel Sports Desk Live: followed" \
             $(shot followed)) || { echo "$follower"; cat "$work/backend.log"; exit 1; }
echo "$follower"

fresh_profile dark
printf '{ "campusIntroDone": true, "campusTermsAccepted": true, "app-theme": "dark" }\n' \
  >"$XDG_CONFIG_HOME/Nestova/Nestova/preferences.json"
# shellcheck disable=SC2046,SC2086
dark=$(run --screenshot "$shots/e2e-channel-info-dark-login.png" $(signed_in rudo.c sample-rudo) $open_sports $info $(shot dark-1280) \
         --click $back --wait-new 100000 --resize 700,720 --wait-ms 300 --click $title --wait-new 100000 $(shot dark-700) \
         --click $back --wait-new 100000 --resize 1280,720 --wait-ms 300 $info --click $delete --wait-new 100000 $(shot delete-dialog) \
         --click $remove --wait-new 100000 --wait-log "$log:channel Sports Desk Live: deleted" $(shot deleted)) || { echo "$dark"; cat "$work/backend.log"; exit 1; }
echo "$dark"

check "Tendai was made an admin" "grep -q 'channel Sports Desk: role admin' '$log'"
check "the channel was renamed" "grep -q 'channel Sports Desk Live: changed' '$log'"
check "Tendai unfollowed and followed again" \
  "grep -q 'channel Sports Desk Live: unfollowed' '$log' && grep -q 'channel Sports Desk Live: followed' '$log'"
check "the channel was deleted" "grep -q 'channel Sports Desk Live: deleted' '$log'"
if [ "$fail" != 0 ]; then cat "$log"; fi
exit "$fail"
