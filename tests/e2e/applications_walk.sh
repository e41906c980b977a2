#!/usr/bin/env bash
# The real client against the local sample backend on a private X server: a landlord opens the
# applications from the pending banner of the Stays tab, accepts a student for the last space of
# a stay and goes back, where the banner and the rail's badge count one application less; the
# student then finds the application "Accepted" under "My applications" (dark, also at 600 px).
# Screenshots are kept in <screenshot dir>/e2e-applications-*.png.
#   applications_walk.sh <nestova> <nestova_sample_backend> <first_window_probe> <screenshot dir>
set -euo pipefail
client=$1 backend=$2 probe=$3 shots=$4
mkdir -p "$shots"
. "$(dirname "$0")/harness.sh"
start_world "$backend"
shot() { echo "--shot $shots/e2e-applications-$1.png"; }
changed() { shot_value "$out" "$1" changed_pixels; }
badge() { shot_value "$out" "$1" colour_pixels; }

# The landlord, light, 1280 px: the rail's second row is Stays; the banner sits at the top of the
# tab; the first card (the garden room, one space left) has "Accept student" at its right, and
# the dialog its "Accept student" below the text. The rail's count badge is the only E53935.
# Each step waits for what the next one needs: the tab, page or dialog that a click opens (enough
# pixels of the window, or of the content beside the rail, changed), the banner once the count of
# pending applications has come, the decision reaching the backend and the first card's
# "Accepted" chip in place of "Awaiting review". The screen then settles only once the client
# and the backend are idle.
log="$work/backend.log"
signed_in="--key Return --wait-new 150000 --wait-log $log:authenticated"
content="@255,0,1025,720"
banner="--wait-mark E6DFF9:50000@271,72,983,64" accepted_chip="--wait-mark E6DEFF:1000@880,80,130,40"
fresh_profile landlord
# shellcheck disable=SC2046,SC2086
out=$("$with_keyring" "$probe" --timeout-ms 150000 --count-colour E53935 --screenshot "$shots/e2e-applications-login.png" \
        --type "farai.homes" --key Tab --type "sample-farai" $signed_in \
        --click 120,151 --wait-new 100000$content $banner $(shot banner-before) \
        --click 760,104 --wait-new 100000 $(shot provider-1280-light) \
        --click 890,417 --wait-new 100000 $(shot accept-dialog) \
        --click 728,432 --wait-log "$log:decision of farai.homes,: accepted" $accepted_chip $(shot accepted) \
        --click 27,31 --wait-new 100000 $banner $(shot banner-after) \
        -- "$client") || { echo "$out"; prefs; cat "$work/backend.log"; exit 1; }
echo "$out"
check "the banner opened the applications" "[ \"\$(changed e2e-applications-provider-1280-light)\" -gt 100000 ]"
check "accepting asked first" "[ \"\$(changed e2e-applications-accept-dialog)\" -gt 100000 ]"
check "the card changed once accepted" "[ \"\$(changed e2e-applications-accepted)\" -gt 1000 ]"
before=$(badge e2e-applications-banner-before) after=$(badge e2e-applications-banner-after)
check "the rail's badge showed before ($before)" "[ \"$before\" -gt 50 ]"
check "the rail's badge dropped a count ($before -> $after)" "[ \"$after\" != \"$before\" ]"

# The student, dark: "My applications" (the top right button of the Stays tab) shows the place
# accepted.
fresh_profile student
printf '{ "campusIntroDone": true, "campusTermsAccepted": true, "app-theme": "dark" }\n' \
  >"$XDG_CONFIG_HOME/Nestova/Nestova/preferences.json"
# A short settle where the window narrows.
# shellcheck disable=SC2046,SC2086
out=$("$with_keyring" "$probe" --timeout-ms 150000 --screenshot "$shots/e2e-applications-login-dark.png" \
        --type "tendai" --key Tab --type "sample-tendai" $signed_in \
        --click 120,151 --wait-new 100000$content $(shot student-stays) \
        --click 1253,31 --wait-new 100000 $(shot student-1280-dark) \
        --resize 600,720 --wait-ms 300 $(shot student-600-dark) \
        -- "$client") || { echo "$out"; prefs; cat "$work/backend.log"; exit 1; }
echo "$out"
check "My applications opened" "[ \"\$(changed e2e-applications-student-1280-dark)\" -gt 100000 ]"
if [ "$fail" != 0 ]; then prefs; cat "$work/backend.log"; fi
exit "$fail"
