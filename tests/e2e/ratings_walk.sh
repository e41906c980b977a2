#!/usr/bin/env bash
# The real client against the local sample backend on a private X server. A student opens a stay
# from the Stays tab, follows "View lister profile and ratings" to the lister's page, deletes the
# rating they had (its review hidden by the moderators) after the confirmation, rates the lister
# anew, edits that rating, loads more reviews and opens the lister's places and one of them. The
# lister opens "My lister ratings" in Settings and sees only the summary. Then another student
# opens the lister's page dark in an 800 px window. Screenshots are kept in
# <screenshot dir>/e2e-ratings-*.png.
#   ratings_walk.sh <nestova> <nestova_sample_backend> <first_window_probe> <screenshot dir>
set -euo pipefail
client=$1 backend=$2 probe=$3 shots=$4
mkdir -p "$shots"
. "$(dirname "$0")/harness.sh"
start_world "$backend"
shot() { echo "--shot $shots/e2e-ratings-$1.png"; }
changed() { shot_value "$out" "$1" changed_pixels; }
amber() { shot_value "$out" "$1" colour_pixels; }
# Each step waits for what the next one needs: the page or dialog that a click opens, the summary
# redrawn once a change was saved (enough pixels changed, beside the rail where the rail stays).
signed_in() { echo "--type $1 --key Tab --type $2 --key Return --wait-new 200000 --wait-log $work/backend.log:authenticated"; }
content="@255,0,1025,720"
# The stars and bars of ratings.
star_colour=FFA000

# Places in the 1280x720 window. The Stays row of the rail; the second stay of the list (one of
# the lister's); forty wheel notches bring the stay page's end into view with "View lister
# profile and ratings". On the lister's page ten notches down show the summary with the
# viewer's rating: its "Delete your rating" and, once deleted, "Rate lister" in the same row;
# with a rating again, "Edit your rating" one line lower. The rating dialog's stars, review field
# and "Save rating"; the confirmation's "Delete"; "More ratings" at the bottom; "Places" at the
# top of the page, and the third place ten notches under it.
stays="120,151" stay="1000,540" lister="370,602"
delete="493,311" confirm="755,403" rate="321,311" edit="336,339"
star4="687,249" star5="734,249" review="640,414" save="770,524" more="635,708"
places="688,566" place="640,391"
to_lister="--click $stays --wait-new 100000$content --click $stay --wait-new 100000 --scroll 640,400,40 --wait-new 20000 --click $lister --wait-new 100000"

fresh_profile student
# shellcheck disable=SC2046,SC2086
out=$("$with_keyring" "$probe" --timeout-ms 200000 --count-colour "$star_colour" --screenshot "$shots/e2e-ratings-login.png" \
        $(signed_in tendai sample-tendai) $to_lister $(shot profile-1280-light) \
        --scroll 640,400,10 --wait-new 20000 $(shot reviews-1280-light) \
        --click $delete --wait-new 100000 $(shot delete-dialog-1280-light) \
        --click $confirm --wait-new 100000 $(shot deleted-1280-light) \
        --click $rate --wait-new 100000 $(shot rate-dialog-1280-light) \
        --click $star4 --click $review --type Friendly --wait-ms 300 $(shot rate-chosen-1280-light) \
        --click $save --wait-new 100000 $(shot rated-1280-light) \
        --click $edit --wait-new 100000 --click $star5 --click $save --wait-new 100000 $(shot edited-1280-light) \
        --click $more --wait-new 1000@0,560,1280,160 --scroll 640,400,10 --wait-new 20000 $(shot more-1280-light) \
        --scroll 640,400,-40 --wait-new 20000 --click $places --wait-new 50000 $(shot places-1280-light) \
        --scroll 640,400,10 --wait-new 20000 $(shot places-list-1280-light) \
        --click $place --wait-new 100000 $(shot place-1280-light) \
        -- "$client") || { echo "$out"; prefs; cat "$work/backend.log"; exit 1; }
echo "$out"
check "the lister's page opened" "[ \"\$(changed e2e-ratings-profile-1280-light)\" -gt 100000 ]"
check "the summary shows amber stars and bars" "[ \"\$(amber e2e-ratings-reviews-1280-light)\" -gt 1000 ]"
check "the delete confirmation showed" "[ \"\$(changed e2e-ratings-delete-dialog-1280-light)\" -gt 100000 ]"
check "deleting changed the summary" "[ \"\$(changed e2e-ratings-deleted-1280-light)\" -gt 2000 ]"
check "the rating dialog showed" "[ \"\$(changed e2e-ratings-rate-dialog-1280-light)\" -gt 100000 ]"
check "four stars lit in the dialog" "[ \"\$(amber e2e-ratings-rate-chosen-1280-light)\" -gt \"\$(amber e2e-ratings-rate-dialog-1280-light)\" ]"
check "saving closed the dialog" "[ \"\$(changed e2e-ratings-rated-1280-light)\" -gt 100000 ]"
check "the edit was saved" "[ \"\$(changed e2e-ratings-edited-1280-light)\" -gt 1000 ]"
check "more reviews came" "[ \"\$(changed e2e-ratings-more-1280-light)\" -gt 1000 ]"
check "the places tab showed" "[ \"\$(changed e2e-ratings-places-1280-light)\" -gt 100000 ]"
check "a place opened" "[ \"\$(changed e2e-ratings-place-1280-light)\" -gt 100000 ]"

# The lister: Settings from the Profile tab, nine notches down to "My lister ratings".
fresh_profile landlord
# shellcheck disable=SC2046,SC2086
out=$("$with_keyring" "$probe" --timeout-ms 150000 --count-colour "$star_colour" --screenshot "$shots/e2e-ratings-login-landlord.png" \
        $(signed_in farai.homes sample-farai) --click 120,366 --wait-new 100000$content --click 1253,31 --wait-new 100000 \
        --scroll 760,400,9 --wait-new 20000 --click 640,577 --wait-new 100000 $(shot my-ratings-1280-light) \
        -- "$client") || { echo "$out"; prefs; cat "$work/backend.log"; exit 1; }
echo "$out"
check "My ratings opened" "[ \"\$(changed e2e-ratings-my-ratings-1280-light)\" -gt 100000 ]"
check "My ratings shows the summary" "[ \"\$(amber e2e-ratings-my-ratings-1280-light)\" -gt 1000 ]"

# Another student, dark, in an 800 px window: the bottom bar's Stays, the first stay.
fresh_profile student-dark
printf '{ "campusIntroDone": true, "campusTermsAccepted": true, "app-theme": "dark" }\n' \
  >"$XDG_CONFIG_HOME/Nestova/Nestova/preferences.json"
# shellcheck disable=SC2046
out=$("$with_keyring" "$probe" --timeout-ms 150000 --count-colour "$star_colour" --screenshot "$shots/e2e-ratings-login-dark.png" \
        $(signed_in rudo.c sample-rudo) --resize 800,720 --wait-ms 300 \
        --click 202,690 --wait-new 100000 --click 200,520 --wait-new 100000 --scroll 400,400,40 --wait-new 20000 \
        --click 130,602 --wait-new 100000 $(shot profile-800-dark) \
        --scroll 400,400,10 --wait-new 20000 $(shot reviews-800-dark) \
        -- "$client") || { echo "$out"; prefs; cat "$work/backend.log"; exit 1; }
echo "$out"
check "the narrow dark lister's page opened" "[ \"\$(changed e2e-ratings-profile-800-dark)\" -gt 100000 ]"
check "the narrow dark reviews show amber stars" "[ \"\$(amber e2e-ratings-reviews-800-dark)\" -gt 1000 ]"
if [ "$fail" != 0 ]; then prefs; cat "$work/backend.log"; fi
exit "$fail"
