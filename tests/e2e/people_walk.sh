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
signed_in() { echo "--type $1 --key Tab --type $2 --key Return --wait-log $work/backend.log:authenticated --wait-ms 2000"; }

# Places in the 1280x720 window: the rail's Connect row, the hub's Chats tab and the new-message button; the first
# search result; the conversation's title; "View full profile" on the contact page; on the
# profile, the follow button and the Followers count (at 800 px the same row, centred).
to_profile="--click 120,203 --wait-ms 2500 --click 447,96 --wait-ms 2000 --click 1236,676 --wait-ms 1500 --type rudo --wait-ms 1500 \
  --click 400,190 --wait-ms 3000 --click 120,31 --wait-ms 3000 --click 640,440 --wait-ms 3000"
follow="640,349" followers="640,300" followers_narrow="400,300"

fresh_profile light
# shellcheck disable=SC2046,SC2086
out=$("$with_keyring" "$probe" --timeout-ms 200000 --screenshot "$shots/e2e-people-login.png" \
        $(signed_in tendai sample-tendai) $to_profile $(shot profile-1280-light) \
        --click $follow --wait-ms 2500 $(shot unfollowed-1280-light) \
        --click $follow --wait-ms 2500 $(shot followed-1280-light) \
        --click $followers --wait-ms 3000 $(shot followers-1280-light) \
        --scroll 640,400,60 --wait-log-next "$work/backend.log:connections page of" $(shot scrolled-1280-light) \
        --scroll 640,400,60 --wait-ms 2000 $(shot scrolled-more-1280-light) \
        -- "$client") || { echo "$out"; prefs; cat "$work/backend.log"; exit 1; }
echo "$out"
check "the profile opened" "[ \"\$(changed e2e-people-profile-1280-light)\" -gt 100000 ]"
check "unfollowing changed the count and the button" "[ \"\$(changed e2e-people-unfollowed-1280-light)\" -gt 500 ]"
check "following again changed them back" "[ \"\$(changed e2e-people-followed-1280-light)\" -gt 200 ]"
check "the followers list opened" "[ \"\$(changed e2e-people-followers-1280-light)\" -gt 20000 ]"
check "the list scrolled" "[ \"\$(changed e2e-people-scrolled-1280-light)\" -gt 5000 ]"
check "the list scrolled on into later pages" "[ \"\$(changed e2e-people-scrolled-more-1280-light)\" -gt 5000 ]"

fresh_profile dark
printf '{ "campusIntroDone": true, "campusTermsAccepted": true, "app-theme": "dark" }\n' \
  >"$XDG_CONFIG_HOME/Nestova/Nestova/preferences.json"
# shellcheck disable=SC2046,SC2086
out=$("$with_keyring" "$probe" --timeout-ms 200000 --screenshot "$shots/e2e-people-login-dark.png" \
        $(signed_in tendai sample-tendai) $to_profile --resize 800,720 --wait-ms 1500 $(shot profile-800-dark) \
        --click $followers_narrow --wait-ms 3000 $(shot followers-800-dark) \
        --scroll 400,400,40 --wait-ms 2000 $(shot scrolled-800-dark) \
        -- "$client") || { echo "$out"; prefs; cat "$work/backend.log"; exit 1; }
echo "$out"
check "the profile showed at 800 px" "[ \"\$(changed e2e-people-profile-800-dark)\" -gt 100000 ]"
check "the followers list opened at 800 px" "[ \"\$(changed e2e-people-followers-800-dark)\" -gt 20000 ]"
check "the list scrolled at 800 px" "[ \"\$(changed e2e-people-scrolled-800-dark)\" -gt 5000 ]"
exit $fail
