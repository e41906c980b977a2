#!/usr/bin/env bash
# The real client against the local sample backend on a private X server. A student opens a
# friend's full profile from their conversation, unfollows and follows her again, opens her
# followers (thousands, paged on as the list scrolls) and scrolls it. Then the same student,
# dark, in an 800 px window. Screenshots are kept in <screenshot dir>/e2e-people-*.png.
#   people_walk.sh <nestova> <nestova_sample_backend> <first_window_probe> <screenshot dir>
set -euo pipefail
client=$1 backend=$2 probe=$3 shots=$4
mkdir -p "$shots"
. "$(dirname "$0")/harness.sh"
start_world "$backend"
shot() { echo "--shot $shots/e2e-people-$1.png"; }
changed() { shot_value "$out" "$1" changed_pixels; }
log="$work/backend.log"
signed_in() { echo "--type $1 --key Tab --type $2 --key Return --wait-new 150000 --wait-log $log:authenticated"; }

# Places in the 1280x720 window: the rail's Connect row, the hub's Chats tab and the new-message button; the first
# search result; the conversation's title; "View full profile" on the contact page; on the
# profile, the follow button and the Followers count (at 800 px the same row, centred).
# Each step waits for what the next one needs: the page that a click opens (enough pixels of the
# window, or of the content beside the rail, changed), the user found by the new-message search
# once its pause has run out (the name, or in the dark theme the verified badge, beside the
# avatar), the profile's follow button once the
# profile has loaded, the backend's line for each follow and unfollow and for each page of
# followers that a click or a scroll asked for, the profile laid out again at 800 px.
content="@255,0,1025,720"
to_profile() {
  echo "--click 120,203 --wait-new 100000$content --click 447,96 --wait-new 20000$content --click 1236,676 --wait-new 100000 \
    --type rudo --wait-mark $2@80,175,240,50 --click 400,190 --wait-new 100000 --click 120,31 --wait-new 100000 \
    --click 640,440 --wait-new 100000 --wait-mark $1:20000@300,330,680,40"
}
follow="640,349" followers="640,300" followers_narrow="400,300"
page="--wait-log-next $log:connections,page,of"

fresh_profile light
# shellcheck disable=SC2046,SC2086
out=$("$with_keyring" "$probe" --timeout-ms 200000 --screenshot "$shots/e2e-people-login.png" \
        $(signed_in tendai sample-tendai) $(to_profile 615690 17295C:80) $(shot profile-1280-light) \
        --click $follow --wait-log-next "$log:follow of tendai for rudo.c: off" $(shot unfollowed-1280-light) \
        --click $follow --wait-log-next "$log:follow of tendai for rudo.c: on" $(shot followed-1280-light) \
        --click $followers $page $(shot followers-1280-light) \
        --scroll 640,400,60 $page $(shot scrolled-1280-light) \
        --scroll 640,400,60 $page $(shot scrolled-more-1280-light) \
        -- "$client") || { echo "$out"; prefs; cat "$work/backend.log"; exit 1; }
echo "$out"
check "the profile opened" "[ \"\$(changed e2e-people-profile-1280-light)\" -gt 100000 ]"
check "unfollowing changed the count and the button" "[ \"\$(changed e2e-people-unfollowed-1280-light)\" -gt 500 ]"
check "following again changed them back" "[ \"\$(changed e2e-people-followed-1280-light)\" -gt 200 ]"
check "the followers list opened" "[ \"\$(changed e2e-people-followers-1280-light)\" -gt 20000 ]"
check "the list scrolled" "[ \"\$(changed e2e-people-scrolled-1280-light)\" -gt 5000 ]"
# The rows look alike, only their numbers differ: a scroll that lands at the same offset within a
# row as the one before changes a few thousand pixels, or a few hundred where only a digit does.
# That the list paged on shows in the pages the backend served for the second scroll.
pages_for_step() { awk '$1 == "log" && $2 == "connections,page,of:" { print $3 }' <<<"$out" | sed -n "${1}p"; }
check "the list scrolled on into later pages" \
  "[ \"\$(pages_for_step 3)\" -ge 1 ] && [ \"\$(changed e2e-people-scrolled-more-1280-light)\" -gt 0 ]"

fresh_profile dark
printf '{ "campusIntroDone": true, "campusTermsAccepted": true, "app-theme": "dark" }\n' \
  >"$XDG_CONFIG_HOME/Nestova/Nestova/preferences.json"
# shellcheck disable=SC2046,SC2086
out=$("$with_keyring" "$probe" --timeout-ms 200000 --screenshot "$shots/e2e-people-login-dark.png" \
        $(signed_in tendai sample-tendai) $(to_profile CDBDFF 1685F8:60) --resize 800,720 --wait-new 20000@0,64,800,400 $(shot profile-800-dark) \
        --click $followers_narrow $page $(shot followers-800-dark) \
        --scroll 400,400,40 --wait-new 5000@0,64,800,656 $(shot scrolled-800-dark) \
        -- "$client") || { echo "$out"; prefs; cat "$work/backend.log"; exit 1; }
echo "$out"
check "the profile showed at 800 px" "[ \"\$(changed e2e-people-profile-800-dark)\" -gt 100000 ]"
check "the followers list opened at 800 px" "[ \"\$(changed e2e-people-followers-800-dark)\" -gt 20000 ]"
check "the list scrolled at 800 px" "[ \"\$(changed e2e-people-scrolled-800-dark)\" -gt 5000 ]"
exit $fail
