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
log="$work/backend.log"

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

# Each step waits for what the next one needs: a page once loaded (its buttons in the theme's
# primary colour), the page, dialog, sheet or menu that a click opens (enough pixels of the window,
# or of the part that changes, differ from what it showed before), the editor scrolled, the
# backend's line for each list that a search or a chip asked for, for each post made, edited or
# resolved and for the event's answers, the resolved chip, and the message button of the card
# that a search brings to the top.
loaded() { echo "--wait-mark $1:15000"; }
list() { echo "--wait-log-next $log:board,list,of,tendai,\"$1\",$2"; }
menu_open="--wait-new 5000@960,340,200,160" cards="@240,290,790,510"

# `look MODE THEME W H`: a page as it shows before the walk changes anything, once loaded (the
# probe lets the screen settle before its first screenshot when a step follows it: the same mark).
looks=""
look() {
  local primary=615690
  [ "$2" = dark ] && primary=CDBDFF
  # shellcheck disable=SC2046
  "$probe" --timeout-ms 60000 --until-colour $primary:15000 --screenshot "$shots/e2e-board-$1-$2-$3.png" $(loaded $primary) \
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
out=$("$probe" --timeout-ms 120000 --screenshot "$shots/e2e-board-open.png" $(loaded 615690) \
  --click $search --type "calculator" $(list calculator all) $(shot searched) \
  --click $mine $(list calculator mine) $(shot mine-empty) \
  --click $search --key End --key BackSpace --key BackSpace --key BackSpace --key BackSpace --key BackSpace --key BackSpace --key BackSpace --key BackSpace --key BackSpace --key BackSpace $(list "" mine) $(shot mine) \
  --click $add --wait-new 100000 --click $found --click $title --type "Grey hoodie" \
  --click $description --type "Found on a bench outside the library" \
  --click $campus --wait-new 50000 --click $first_campus --wait-new 50000 \
  --click $phone --type "+263 77 555 0101" \
  --click $photos --wait-new 20000 --click $gallery --wait-new 100000 --click $done --wait-new 100000 $(shot editor-filled) \
  --scroll 1100,500,10 --wait-new 20000 --click $post --wait-new 100000 --wait-log "$log:board post created: Grey hoodie" $(shot posted) \
  --click $menu $menu_open $(shot owner-menu) --click $edit_entry --wait-new 100000 \
  --click $edit_title --key End --type " with a zip" --scroll 1100,500,10 --wait-new 20000 $(shot edit-form) \
  --click $post --wait-new 100000 --wait-log "$log:board post edited: Grey hoodie with a zip" $(shot edited) \
  --click $menu $menu_open --click $resolve_entry --wait-log "$log:board post resolved: Grey hoodie with a zip" \
  --wait-mark ECE9F5:1000@240,580,200,40 $(shot resolved) \
  --click $all $(list "" all) $(shot all) \
  --click $search --type "keys" $(list keys all) --wait-mark 615690:10000@240,755,790,35 --click $message --wait-new 100000 $(shot message-poster) \
  -- "$host" light tendai sample-tendai board 1280 800 2>&1) || { echo "$out"; cat "$work/backend.log"; exit 1; }
echo "$out"

# A shared request, opened as a chat card opens it: message its poster from the bottom bar.
# shellcheck disable=SC2046
shared=$("$probe" --timeout-ms 60000 --screenshot "$shots/e2e-board-shared-open.png" $(loaded 615690) \
  --click $bottom --wait-new 100000 $(shot shared-message) \
  -- "$host" light tendai sample-tendai shared 1280 800 2>&1) || { echo "$shared"; cat "$work/backend.log"; exit 1; }
echo "$shared"

# The event: attend, then choose "1 day before" from the reminder field with the keyboard.
# shellcheck disable=SC2046
event=$("$probe" --timeout-ms 60000 --screenshot "$shots/e2e-board-event-open.png" $(loaded 615690) \
  --click $bottom --wait-log "$log:attending yes" --scroll 1100,400,10 --wait-new 20000 $(shot event-going) \
  --click $reminder --wait-new 500 --key Down --key Down --key Down --key Return --wait-log "$log:reminder 1440 minutes" $(shot event-reminder) \
  -- "$host" light tendai sample-tendai event 1280 800 2>&1) || { echo "$event"; cat "$work/backend.log"; exit 1; }
echo "$event"
out+=$'\n'"$shared"$'\n'"$event"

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
