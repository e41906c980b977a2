#!/usr/bin/env bash
# The campus polls list against the local sample backend on a private X server, as a student uses
# it: Tendai searches the polls, chooses his campus and switches its notifications off, creates a
# poll for every university and college with the app's date and time dialogs, votes, changes his
# vote, closes the poll and goes back to the list. The backend's log shows each change arriving.
# The list is shot in both themes at 1280 and 800 px. The Connect hub that will show the list as
# its "Campus polls" tab is built apart, so a test-only entry (polls_walk_host) stands in for it.
# Screenshots are kept in <screenshot dir>/e2e-polls-*.png.
#   polls_walk.sh <polls_walk_host> <nestova_sample_backend> <first_window_probe> <screenshot dir>
set -euo pipefail
host=$1 backend=$2 probe=$3 shots=$4
mkdir -p "$shots"
. "$(dirname "$0")/harness.sh"
start_world "$backend"
shot() { echo "--shot $shots/e2e-polls-$1.png"; }

# Places in the 1280x800 window. The list: its search field, the campus box, the notification
# switch (once a campus is chosen) and "Create poll". The editor: the question, the details, the
# two options, the all-campuses switch, and after scrolling to its end the deadline row and
# "Publish". The detail of the new poll: its two options, "Close now", the dialog's "Confirm" and
# the back arrow.
search="640,143" campus="640,234" notify="977,290" create="1186,752"
question="635,133" details="635,290" option1="635,647" option2="635,738" all="948,393"
deadline="635,700" publish="635,756"
first="640,476" second="640,578" close_now="301,356" confirm="750,453" back="27,31"

# Each step waits for what the next one needs: the list's cards (the chips of their status, in the
# theme's colour), before a look is taken and before the first click; the list that the search
# narrows, and all of it back once the search is cleared; the drop-down of campuses, and the
# notification switch on once a campus is chosen; the page or dialog that a click or key brings
# (enough pixels changed); the all-campuses switch turned on; the editor scrolled to its end; each
# vote and the closing reaching the backend (its line), with the options' change on the page.
log="$work/backend.log"
cards() { if [ "$1" = dark ]; then echo "--wait-mark 4A3E76:2500@0,330,800,300"; else echo "--wait-mark E6DEFF:2500@0,330,800,300"; fi; }
looks=""
# The look's screenshot is taken once the screen has settled (as it is before any step); the step
# after it tells that the list had loaded by then.
look() {
  # shellcheck disable=SC2046
  "$probe" --timeout-ms 60000 --screenshot "$shots/e2e-polls-list-$1-$2.png" $(cards "$1") \
    -- "$host" "$1" tendai sample-tendai "$2" "$3"
}
for run in "light 1280 800" "dark 1280 800" "light 800 800" "dark 800 800"; do
  # shellcheck disable=SC2086
  set -- $run
  looks+=$(look "$1" "$2" "$3" 2>&1)$'\n' || { echo "the list ($run) did not show"; fail=1; }
done

# The date dialog opens on today (Return takes it); the time dialog opens with empty entries and
# the hour taking what is typed: 23:30 today, which is still to come, for the client runs in a zone
# where it is about noon now.
noon=$(noon_zone)
list="@0,330,1280,470"
# shellcheck disable=SC2046
out=$(TZ=$noon "$probe" --timeout-ms 150000 --screenshot "$shots/e2e-polls-open.png" $(cards light) \
  --click $search --type "shuttle" --wait-new 50000$list $(shot searched) \
  --key End --key BackSpace --key BackSpace --key BackSpace --key BackSpace --key BackSpace --key BackSpace --key BackSpace $(cards light) \
  --click $campus --wait-new 2000@270,240,740,200 --key Down --key Return --wait-mark 615690:600@940,275,70,30 $(shot campus) \
  --click $notify --wait-log "$log:poll subscription uz off" $(shot notify-off) \
  --click $create --wait-new 300000 --click $question --type "Where should the new bike racks go" \
  --click $details --type "The estates office will build two racks this term." \
  --click $option1 --type "Library" --click $option2 --type "Sports hall" --click $all --wait-new 300@910,373,80,40 \
  --scroll 1100,500,10 --wait-new 50000 --click $deadline --wait-new 200000 $(shot date-dialog) --key Return --wait-new 30000 \
  $(shot time-dialog) --type "23" --key Tab --type "30" --key Return --wait-new 200000 $(shot editor-filled) \
  --click $publish --wait-new 100000 --wait-log "$log:poll created: Where should the new bike racks go" $(shot created) \
  --click $first --wait-new 5000@260,430,760,90 --wait-log "$log:poll vote 1: Where should" $(shot voted) \
  --click $second --wait-new 5000@260,535,760,90 --wait-log "$log:poll vote 2: Where should" $(shot vote-changed) \
  --click $close_now --wait-new 200000 $(shot close-confirm) \
  --click $confirm --wait-new 200000 --wait-log "$log:poll closed: Where should" $(shot closed) \
  --click $back --wait-new 200000 $(shot list-after) \
  -- "$host" light tendai sample-tendai 1280 800 2>&1) || { echo "$out"; cat "$work/backend.log"; exit 1; }
echo "$out"
echo "$looks"

changed() { shot_value "$out" "$1\\.png" changed_pixels; }
check "the notifications were switched off" "grep -q 'poll subscription uz off' '$log'"
check "the poll was created for every campus" "grep -q 'poll created: Where should the new bike racks go (all)' '$log'"
check "the first vote went to the first choice" "grep -q 'poll vote 1: Where should the new bike racks go' '$log'"
check "the vote was changed" "grep -q 'poll vote 2: Where should the new bike racks go' '$log'"
check "the poll was closed" "grep -q 'poll closed: Where should the new bike racks go' '$log'"
for step in searched campus notify-off date-dialog time-dialog editor-filled created voted vote-changed \
            close-confirm closed list-after; do
  check "the window changed at $step" "[ \"\$(changed e2e-polls-$step)\" -gt 200 ]"
done
if [ "$fail" != 0 ]; then cat "$log"; fi
exit "$fail"
