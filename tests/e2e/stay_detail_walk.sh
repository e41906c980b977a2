#!/usr/bin/env bash
# The real client against the local sample backend on a private X server. A student opens a stay
# from the Stays tab, applies through the confirmation dialog (the button turns to "Already
# applied"), opens the contact sheet and from it the enquiry conversation. The landlord opens one
# of their stays, marks it rented after the confirmation and deletes it, landing back on the
# list. Then the student's page dark in an 800 px window. Screenshots are kept in
# <screenshot dir>/e2e-stay-detail-*.png.
#   stay_detail_walk.sh <nestova> <nestova_sample_backend> <first_window_probe> <screenshot dir>
set -euo pipefail
client=$1 backend=$2 probe=$3 shots=$4
mkdir -p "$shots"
. "$(dirname "$0")/harness.sh"
start_world "$backend"
shot() { echo "--shot $shots/e2e-stay-detail-$1.png"; }
changed() { shot_value "$out" "$1" changed_pixels; }
# Each step waits for what the next one needs: the page, dialog, sheet or menu that a click or key
# opens (enough pixels of the window, or of the content beside the rail, changed); once a dialog
# closes, the answer it asked for drawn on the page (the apply button greyed as "Already applied",
# the "Rented" chip beside the title); a short settle where the window was resized. The screen
# then settles only once the client and the backend are idle.
content="@255,0,1025,720" foot="@400,650,480,70" chip="@940,410,80,35"
signed_in="--key Return --wait-new 150000 --wait-log $work/backend.log:authenticated"

# The student, light, 1280 px: the second stay of the list, which they have not applied for.
fresh_profile student
# shellcheck disable=SC2046,SC2086
out=$("$with_keyring" "$probe" --timeout-ms 150000 --screenshot "$shots/e2e-stay-detail-login.png" \
        --type "tendai" --key Tab --type "sample-tendai" $signed_in \
        --click 120,151 --wait-new 100000$content $(shot list) \
        --click 1000,540 --wait-new 100000 $(shot student-1280-light) \
        --click 732,683 --wait-new 100000 $(shot apply-dialog-1280-light) \
        --click 756,463 --wait-new 100000 --wait-mark D4D3E3:4000$foot $(shot applied-1280-light) \
        --wait-ms 300 $(shot already-applied-1280-light) \
        --click 551,683 --wait-new 100000 $(shot contact-sheet-1280-light) \
        --click 436,536 --wait-new 100000 $(shot enquiry-1280-light) \
        -- "$client") || { echo "$out"; prefs; cat "$work/backend.log"; exit 1; }
echo "$out"
check "the stay page opened" "[ \"\$(changed e2e-stay-detail-student-1280-light)\" -gt 100000 ]"
check "the application dialog showed" "[ \"\$(changed e2e-stay-detail-apply-dialog-1280-light)\" -gt 100000 ]"
check "applying closed the dialog" "[ \"\$(changed e2e-stay-detail-applied-1280-light)\" -gt 100000 ]"
check "the contact sheet showed" "[ \"\$(changed e2e-stay-detail-contact-sheet-1280-light)\" -gt 100000 ]"
check "the enquiry conversation opened" "[ \"\$(changed e2e-stay-detail-enquiry-1280-light)\" -gt 100000 ]"

# The landlord, light: "Mark as rented" (the fourth entry of the menu) after its dialog, then
# "Delete listing" (the first) after its dialog.
fresh_profile landlord
# shellcheck disable=SC2046,SC2086
out=$("$with_keyring" "$probe" --timeout-ms 150000 --screenshot "$shots/e2e-stay-detail-login-landlord.png" \
        --type "farai.homes" --key Tab --type "sample-farai" $signed_in \
        --click 120,151 --wait-new 100000$content $(shot mine) \
        --click 500,630 --wait-new 100000 $(shot owner-1280-light) \
        --click 1254,31 --wait-new 5000 --key Down --key Down --key Down --key Down --key Return --wait-new 100000 \
        $(shot rent-dialog-1280-light) \
        --click 737,422 --wait-new 100000 --wait-mark E6DFF9:1000$chip $(shot rented-1280-light) \
        --click 1254,31 --wait-new 5000 --key Down --key Return --wait-new 100000 $(shot delete-dialog-1280-light) \
        --click 755,432 --wait-new 100000 $(shot deleted-1280-light) \
        -- "$client") || { echo "$out"; prefs; cat "$work/backend.log"; exit 1; }
echo "$out"
check "the owner's page opened" "[ \"\$(changed e2e-stay-detail-owner-1280-light)\" -gt 100000 ]"
check "the rented dialog showed" "[ \"\$(changed e2e-stay-detail-rent-dialog-1280-light)\" -gt 100000 ]"
check "marking rented closed the dialog" "[ \"\$(changed e2e-stay-detail-rented-1280-light)\" -gt 100000 ]"
check "the delete dialog showed" "[ \"\$(changed e2e-stay-detail-delete-dialog-1280-light)\" -gt 100000 ]"
check "deleting closed the page" "[ \"\$(changed e2e-stay-detail-deleted-1280-light)\" -gt 100000 ]"

# The student again, dark, in an 800 px window.
fresh_profile student-dark
printf '{ "campusIntroDone": true, "campusTermsAccepted": true, "app-theme": "dark" }\n' \
  >"$XDG_CONFIG_HOME/Nestova/Nestova/preferences.json"
# shellcheck disable=SC2046,SC2086
out=$("$with_keyring" "$probe" --timeout-ms 150000 --screenshot "$shots/e2e-stay-detail-login-dark.png" \
        --type "tendai" --key Tab --type "sample-tendai" $signed_in \
        --resize 800,720 --wait-ms 300 \
        --click 202,690 --wait-new 100000 $(shot list-800-dark) \
        --click 200,520 --wait-new 100000 $(shot student-800-dark) \
        -- "$client") || { echo "$out"; prefs; cat "$work/backend.log"; exit 1; }
echo "$out"
check "the narrow dark stay page opened" "[ \"\$(changed e2e-stay-detail-student-800-dark)\" -gt 100000 ]"
# The application made in the first run is the backend's: this page reads "Already applied".
if [ "$fail" != 0 ]; then prefs; cat "$work/backend.log"; fi
exit "$fail"
