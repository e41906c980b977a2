#!/usr/bin/env bash
# The Lost & Found board, a shared board post and a campus event against the local sample backend
# on a private X server, as a student uses them: Tendai searches the board, narrows it to his own
# posts, posts a found hoodie with two photos, edits it, marks it resolved, and messages another
# poster; then he opens a shared request as a chat card does, and attends an event with a
# reminder. The backend's log shows each change arriving. The pages are shot in both themes at
# 1280 and 800 px. The Connect hub and the chat cards that will open these screens come later, so
# a test-only entry (board_walk_host) stands in for them.
# Screenshots are kept in <screenshot dir>/e2e-board-*.png.
#   board_walk.sh <board_walk_host> <nestova_sample_backend> <first_window_probe> <screenshot dir>
set -euo pipefail
host=$1 backend=$2 probe=$3 shots=$4
mkdir -p "$shots"
. "$(dirname "$0")/harness.sh"
start_world "$backend"
shot() { echo "--shot $shots/e2e-board-$1.png"; }
settle="--wait-ms 1500"

# Places in the 1280x800 window. The board: its search field, the "My posts" chip, "Add post",
# the first card's menu and the message button of the first card of another poster. The editor:
# "Found", the title, the description, the campus box (and the first campus of its dialog), the
# phone, "Add photos" (and the sheet's gallery tile, the review's "Done"), "Post" after scrolling.
search="640,105" mine="487,260" all="269,260" add="1190,752"
menu="995,335" edit_entry="1040,378" resolve_entry="1040,418"
found="809,109" title="640,203" description="640,333" campus="640,460" first_campus="116,157"
phone="640,550" photos="370,655" gallery="440,754" done="1242,28" post="635,756" edit_title="640,133"
# The first card's "Message in app" after a search; the bottom bars' buttons; the event's reminder field
# once the page is scrolled to its end.
message="635,771" bottom="640,764" reminder="645,661"

# `look MODE THEME W H`: a page as it shows before the walk changes anything.
looks=""
look() {
  "$probe" --timeout-ms 60000 --screenshot "$shots/e2e-board-$1-$2-$3.png" --wait-ms 1500 \
    -- "$host" "$2" tendai sample-tendai "$1" "$3" "$4"
}
for run in "board light 1280 800" "board dark 1280 800" "board light 800 800" "board dark 800 800" \
           "shared light 1280 800" "shared dark 800 800" "event light 1280 800" "event dark 800 800"; do
  # shellcheck disable=SC2086
  set -- $run
  looks+=$(look "$1" "$2" "$3" "$4" 2>&1)$'\n' || { echo "the $run page did not show"; fail=1; }
done

# The board: search, narrow, post with two photos, edit, resolve.
# shellcheck disable=SC2046
out=$("$probe" --timeout-ms 120000 --screenshot "$shots/e2e-board-open.png" --wait-ms 1500 \
  --click $search --type "calculator" $settle $(shot searched) \
  --click $mine $settle $(shot mine-empty) \
  --click $search --key End --key BackSpace --key BackSpace --key BackSpace --key BackSpace --key BackSpace --key BackSpace --key BackSpace --key BackSpace --key BackSpace --key BackSpace $settle $(shot mine) \
  --click $add --wait-ms 1200 --click $found --click $title --type "Grey hoodie" \
  --click $description --type "Found on a bench outside the library" \
  --click $campus --wait-ms 1200 --click $first_campus --wait-ms 800 \
  --click $phone --type "+263 77 555 0101" \
  --click $photos --wait-ms 1000 --click $gallery --wait-ms 1500 --click $done --wait-ms 1200 $(shot editor-filled) \
  --scroll 1100,500,10 --wait-ms 500 --click $post --wait-ms 2500 $(shot posted) \
  --click $menu --wait-ms 600 $(shot owner-menu) --click $edit_entry --wait-ms 1200 \
  --click $edit_title --key End --type " with a zip" --scroll 1100,500,10 --wait-ms 500 $(shot edit-form) \
  --click $post --wait-ms 2500 $(shot edited) \
  --click $menu --wait-ms 600 --click $resolve_entry --wait-ms 2000 $(shot resolved) \
  --click $all $settle $(shot all) \
  --click $search --type "keys" $settle --click $message --wait-ms 2500 $(shot message-poster) \
  -- "$host" light tendai sample-tendai board 1280 800 2>&1) || { echo "$out"; cat "$work/backend.log"; exit 1; }
echo "$out"

# A shared request, opened as a chat card opens it: message its poster from the bottom bar.
# shellcheck disable=SC2046
shared=$("$probe" --timeout-ms 60000 --screenshot "$shots/e2e-board-shared-open.png" --wait-ms 1500 \
  --click $bottom --wait-ms 2500 $(shot shared-message) \
  -- "$host" light tendai sample-tendai shared 1280 800 2>&1) || { echo "$shared"; cat "$work/backend.log"; exit 1; }
echo "$shared"

# The event: attend, then choose "1 day before" from the reminder field with the keyboard.
# shellcheck disable=SC2046
event=$("$probe" --timeout-ms 60000 --screenshot "$shots/e2e-board-event-open.png" --wait-ms 1500 \
  --click $bottom --wait-ms 1500 --scroll 1100,400,10 --wait-ms 500 $(shot event-going) \
  --click $reminder --wait-ms 600 --key Down --key Down --key Down --key Return --wait-ms 1500 $(shot event-reminder) \
  -- "$host" light tendai sample-tendai event 1280 800 2>&1) || { echo "$event"; cat "$work/backend.log"; exit 1; }
echo "$event"
out+=$'\n'"$shared"$'\n'"$event"

log="$work/backend.log"
changed() { shot_value "$out" "$1\\.png" changed_pixels; }
check "the post was created" "grep -q 'board post created: Grey hoodie' '$log'"
check "two photos were picked" "grep -q 'walk: picked 2 photos' <<<\"\$out\""
check "the post was edited" "grep -q 'board post edited: Grey hoodie with a zip' '$log'"
check "the post was resolved" "grep -q 'board post resolved: Grey hoodie with a zip' '$log'"
check "the event was attended" "grep -q 'event .* attending yes' '$log'"
check "the reminder was set a day ahead" "grep -q 'event .* reminder 1440 minutes' '$log'"
for step in searched mine-empty mine editor-filled posted owner-menu edit-form edited resolved all \
            message-poster shared-message event-going event-reminder; do
  check "the window changed at $step" "[ \"\$(changed e2e-board-$step)\" -gt 200 ]"
done
if [ "$fail" != 0 ]; then cat "$log"; fi
exit "$fail"
