#!/usr/bin/env bash
# The SpillBox against the local sample backend on a private X server, as a channel admin uses
# it: Tendai asks his channel a question from the channel page, the sample backend answers it as
# seeded members, he opens the inbox from the prompt card, publishes one answer with a reply,
# dismisses another and closes the question; the backend's log shows each change arriving. Then
# the channel page and an inbox are shot in both themes at 1280 and 800 px. The channel page that
# will open these screens comes later, so a test-only entry (spillbox_walk_host) stands in for it.
# Screenshots are kept in <screenshot dir>/e2e-spillbox-*.png.
#   spillbox_walk.sh <spillbox_walk_host> <nestova_sample_backend> <first_window_probe> <screenshot dir>
set -euo pipefail
host=$1 backend=$2 probe=$3 shots=$4
mkdir -p "$shots"
. "$(dirname "$0")/harness.sh"
start_world "$backend"
shot() { echo "--shot $shots/e2e-spillbox-$1.png"; }

# Places in the 1280x800 window: the bar's "Ask a question"; the composer's field and button (a
# 680 px column); the newest prompt card's button; in the inbox, the first answer's "Reply and
# share" and "Dismiss", the reply dialog's button and the accepting switch.
ask="1207,31" field="640,250" post="640,371" open="110,198"
reply="362,452" share="731,541" dismiss="493,452" switch="957,236"
# Each step waits for what the next one needs: the channel page's prompts once loaded (the third
# prompt's button, in its theme's colour), the composer, inbox or dialog that a click opens (enough
# pixels changed), and the backend's line for each change: the question created and, a moment
# later, answered by the seeded members, the answer published with a reply, another dismissed and
# the question closed. The screen then settles only once the client and the backend are idle.
log="$work/backend.log"
# `loaded THEME`: the channel page's prompts have come (the third one's "Open SpillBox").
loaded() { if [ "$1" = dark ]; then echo "--wait-mark 494458:5000@24,486,160,40"; else echo "--wait-mark E6DFF9:5000@24,486,160,40"; fi; }

# `look THEME W H`: the channel page as seeded, and the inbox of its first SpillBox, as they show
# (before the walk changes what the channel holds).
looks=""
look() {
  local theme=$1 w=$2 h=$3
  # shellcheck disable=SC2046
  "$probe" --timeout-ms 60000 --screenshot "$shots/e2e-spillbox-channel-$theme-$w.png" $(loaded "$theme") \
    $(shot "channel-$theme-$w") --click "110,506" --wait-new 100000 $(shot "inbox-$theme-$w") \
    -- "$host" "$theme" tendai sample-tendai "$w" "$h"
}
for run in "light 800 800" "dark 1280 800" "dark 800 800"; do
  # shellcheck disable=SC2086
  set -- $run
  looks+=$(look "$1" "$2" "$3" 2>&1)$'\n' || { echo "the $run pages did not show"; fail=1; }
done

# shellcheck disable=SC2046,SC2086
out=$("$probe" --timeout-ms 90000 --screenshot "$shots/e2e-spillbox-channel-open.png" $(loaded light) \
  --click $ask --wait-new 100000 --click $field --type "Where do you study best on campus" $(shot composer-light-1280) \
  --click $post --wait-new 100000 --wait-log "$log:spillbox prompt created in Campus News" \
  --wait-log "$log:answered by 3 seeded members" $(shot channel-asked) \
  --click $open --wait-new 100000 $(shot inbox-answered) \
  --click $reply --wait-new 100000 --type "Same here, see you there" $(shot reply-dialog) \
  --click $share --wait-new 100000 --wait-log "$log:publish with a reply" $(shot published) \
  --click $dismiss --wait-log "$log:spill ,dismiss" $(shot dismissed) \
  --click $switch --wait-log "$log:spillbox prompt,closed" $(shot closed) \
  -- "$host" light tendai sample-tendai 1280 800 2>&1) || { echo "$out"; cat "$work/backend.log"; exit 1; }
echo "$out"


log="$work/backend.log"
changed() { shot_value "$out" "$1\\.png" changed_pixels; }
check "the question was created in the question mode" \
  "grep -q 'spillbox prompt created in Campus News (question): Where do you study best on campus' '$log'"
check "seeded members answered it" "grep -q 'answered by 3 seeded members' '$log'"
check "an answer was published with a reply" "grep -q 'spill .* publish with a reply' '$log'"
check "an answer was dismissed" "grep -q 'spill .* dismiss$' '$log'"
check "the question was closed" "grep -q 'spillbox prompt .* closed' '$log'"
for step in composer-light-1280 channel-asked inbox-answered reply-dialog published dismissed closed; do
  check "the window changed at $step" "[ \"\$(changed e2e-spillbox-$step)\" -gt 200 ]"
done
for name in light-800 dark-1280 dark-800; do
  check "the inbox opened from the $name channel page" \
    "[ \"\$(shot_value \"\$looks\" 'e2e-spillbox-inbox-$name\\.png' changed_pixels)\" -gt 100000 ]"
done
if [ "$fail" != 0 ]; then cat "$log"; fi
exit "$fail"
