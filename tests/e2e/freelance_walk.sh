#!/usr/bin/env bash
# The real client against the local sample backend on a private X server. Rudo posts a task from
# the Freelance tab; Tendai offers on it; Rudo chooses Tendai as the worker; Tendai marks the work
# delivered; Rudo confirms completion and rates Tendai; Tendai edits the freelancer profile with
# the skills browser. Then the hub dark in an 800 px window. Screenshots are kept in
# <screenshot dir>/e2e-freelance-*.png.
#   freelance_walk.sh <nestova> <nestova_sample_backend> <first_window_probe> <screenshot dir>
set -euo pipefail
client=$1 backend=$2 probe=$3 shots=$4
mkdir -p "$shots"
. "$(dirname "$0")/harness.sh"
start_world "$backend"
shot() { echo "--shot $shots/e2e-freelance-$1.png"; }
changed() { shot_value "$out" "$1" changed_pixels; }
signed_in() { echo "--type $1 --key Tab --type $2 --key Return --wait-new 150000 --wait-log $work/backend.log:authenticated"; }
run() { # run <profile> <user> <password> <actions...>
  local profile=$1 user=$2 password=$3
  shift 3
  fresh_profile "$profile"
  # shellcheck disable=SC2046,SC2086
  out=$("$with_keyring" "$probe" --timeout-ms 200000 --screenshot "$shots/e2e-freelance-login-$profile.png" \
          $(signed_in "$user" "$password") "$@" -- "$client") || { echo "$out"; prefs; cat "$work/backend.log"; exit 1; }
  echo "$out"
}

# Places in the 1280x720 window: the Freelance row of the rail; the header's "Post a task",
# "Freelance profile" and the "My work" chip; the first task of the list.
freelance="110,307" post="347,117" profile="629,117" mine="554,184" first="760,374"
# The task editor: title, description, location, budget, "Choose deadline" (the date and time
# dialogs open at today and an hour from now; Return takes them) and "Post task".
# The task detail: "Send an offer", the offer dialog's text and "Send offer".
send_offer="326,288" offer_text="640,360" offer_send="768,457"
# The first task of My work (under "Service bookings").
first_mine="760,372"
# "Choose worker" on the offer's card; "Mark delivered" beside "Message poster".
choose="566,454" deliver="485,288"
# The poster's "Confirm completion" beside "Message worker", then "Rate worker" in its place.
complete="500,276" rate="480,276"
# The rating dialog's fifth star, review and "Save rating".
star5="750,294" review="640,388" save_rating="767,475"
# The profile's "Edit profile".
edit_profile="368,247"
# The editor's "Browse skills", the browser's search field.
browse="416,327" skills_search="640,280"
# The first row of the browser, its "Done", and "Save profile".
first_skill="443,335" skills_done="805,494" save_profile="640,658"
# In an 800 px window: Freelance in the bottom bar, the "My work" chip.
freelance_narrow="600,690" mine_narrow="299,184"
title="635,134" description="635,365" location="635,495" budget="635,608" deadline="422,670" post_task="635,712"
# Each step waits for what the next one needs: the page or dialog that a click or key opens or
# closes (enough pixels of the window, or of the content beside the rail, changed); the screen
# then settles only once the client and the backend have finished answering, so a task posted,
# offered on, assigned, delivered, completed or rated has landed before the screenshot.
content="@255,0,1025,720" hub="--click $freelance --wait-new 100000$content"

# shellcheck disable=SC2046,SC2086
run poster rudo.c sample-rudo $hub $(shot hub-1280-light) \
  --click $post --wait-new 100000 \
  --click $title --type "Carry my desk upstairs" \
  --click $description --type "Help me carry a small desk to the second floor of Block B." \
  --click $location --type "UZ Block B" --click $budget --type "7.50" \
  --click $deadline --wait-new 20000 --key Return --wait-new 5000 --key Return --wait-new 20000 $(shot editor-1280-light) \
  --click $post_task --wait-new 100000 $(shot posted-1280-light)
check "the hub showed" "[ \"\$(changed e2e-freelance-hub-1280-light)\" -gt 100000 ]"
check "posting went back to My work" "[ \"\$(changed e2e-freelance-posted-1280-light)\" -gt 100000 ]"

# shellcheck disable=SC2046,SC2086
run worker tendai sample-tendai $hub --click $first --wait-new 100000 $(shot detail-1280-light) --click $send_offer --wait-new 50000 $(shot offer-dialog-1280-light) \
  --click $offer_text --type "I can carry it with a friend tonight." --click $offer_send --wait-new 50000 $(shot offered-1280-light)
check "the task opened" "[ \"\$(changed e2e-freelance-detail-1280-light)\" -gt 100000 ]"
check "the offer dialog showed" "[ \"\$(changed e2e-freelance-offer-dialog-1280-light)\" -gt 100000 ]"
check "the offer was sent and shows" "[ \"\$(changed e2e-freelance-offered-1280-light)\" -gt 100000 ]"

# shellcheck disable=SC2046,SC2086
run poster-again rudo.c sample-rudo $hub --click $mine --wait-new 20000$content --click $first_mine --wait-new 100000 $(shot offers-1280-light) \
  --click $choose --wait-new 50000 $(shot choose-dialog-1280-light) --key Return --wait-new 50000 $(shot assigned-1280-light)
check "the poster sees the offer" "[ \"\$(changed e2e-freelance-offers-1280-light)\" -gt 100000 ]"
check "the confirmation showed" "[ \"\$(changed e2e-freelance-choose-dialog-1280-light)\" -gt 100000 ]"
check "the worker was chosen" "[ \"\$(changed e2e-freelance-assigned-1280-light)\" -gt 1000 ]"

# shellcheck disable=SC2046,SC2086
run worker-again tendai sample-tendai $hub --click $mine --wait-new 20000$content --click $first_mine --wait-new 100000 \
  $(shot in-progress-1280-light) --click $deliver --wait-new 50000 --key Return --wait-new 50000 $(shot delivered-1280-light)
check "the worker sees the task in progress" "[ \"\$(changed e2e-freelance-in-progress-1280-light)\" -gt 100000 ]"
check "the work was marked delivered" "[ \"\$(changed e2e-freelance-delivered-1280-light)\" -gt 1000 ]"

# shellcheck disable=SC2046,SC2086
run poster-last rudo.c sample-rudo $hub --click $mine --wait-new 20000$content --click $first_mine --wait-new 100000 \
  $(shot to-confirm-1280-light) --click $complete --wait-new 50000 --key Return --wait-new 50000 $(shot completed-1280-light) \
  --click $rate --wait-new 50000 $(shot rate-dialog-1280-light) \
  --click $star5 --click $review --type "Careful and on time." --wait-ms 300 $(shot rate-chosen-1280-light) \
  --click $save_rating --wait-new 50000 $(shot rated-1280-light)
check "the poster sees the delivery" "[ \"\$(changed e2e-freelance-to-confirm-1280-light)\" -gt 100000 ]"
check "completion was confirmed" "[ \"\$(changed e2e-freelance-completed-1280-light)\" -gt 1000 ]"
check "the rating dialog showed" "[ \"\$(changed e2e-freelance-rate-dialog-1280-light)\" -gt 100000 ]"
check "five stars lit" "[ \"\$(changed e2e-freelance-rate-chosen-1280-light)\" -gt 500 ]"
check "the rating was saved" "[ \"\$(changed e2e-freelance-rated-1280-light)\" -gt 100000 ]"

# shellcheck disable=SC2046,SC2086
run worker-profile tendai sample-tendai $hub --click $profile --wait-new 100000 $(shot profile-1280-light) \
  --click $edit_profile --wait-new 100000 $(shot profile-editor-1280-light) \
  --click $browse --wait-new 100000 $(shot skills-1280-light) --click $skills_search --type "tut" --wait-ms 300 $(shot skills-search-1280-light) \
  --click $first_skill --wait-ms 300 --click $skills_done --wait-new 50000 $(shot skills-chosen-1280-light) \
  --click $save_profile --wait-new 100000 $(shot profile-saved-1280-light)
check "the profile opened" "[ \"\$(changed e2e-freelance-profile-1280-light)\" -gt 100000 ]"
check "the editor opened" "[ \"\$(changed e2e-freelance-profile-editor-1280-light)\" -gt 100000 ]"
check "the skills browser showed" "[ \"\$(changed e2e-freelance-skills-1280-light)\" -gt 100000 ]"
check "the search narrowed the skills" "[ \"\$(changed e2e-freelance-skills-search-1280-light)\" -gt 1000 ]"
check "the chosen skill went into the field" "[ \"\$(changed e2e-freelance-skills-chosen-1280-light)\" -gt 100000 ]"
check "saving went back to the profile" "[ \"\$(changed e2e-freelance-profile-saved-1280-light)\" -gt 100000 ]"

# The hub dark in an 800 px window, then My work.
fresh_profile dark
printf '{ "campusIntroDone": true, "campusTermsAccepted": true, "app-theme": "dark" }\n' \
  >"$XDG_CONFIG_HOME/Nestova/Nestova/preferences.json"
# shellcheck disable=SC2046,SC2086
out=$("$with_keyring" "$probe" --timeout-ms 150000 --screenshot "$shots/e2e-freelance-login-dark.png" \
        $(signed_in tendai sample-tendai) --resize 800,720 --wait-ms 300 --click $freelance_narrow --wait-new 100000 $(shot hub-800-dark) \
        --click $mine_narrow --wait-new 1000 $(shot mine-800-dark) \
        -- "$client") || { echo "$out"; prefs; cat "$work/backend.log"; exit 1; }
echo "$out"
check "the narrow dark hub showed" "[ \"\$(changed e2e-freelance-hub-800-dark)\" -gt 100000 ]"
check "the narrow dark My work showed" "[ \"\$(changed e2e-freelance-mine-800-dark)\" -gt 1000 ]"

if [ "$fail" != 0 ]; then prefs; cat "$work/backend.log"; fi
exit "$fail"
