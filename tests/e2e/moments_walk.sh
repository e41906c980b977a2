#!/usr/bin/env bash
# The moments viewer against the local sample backend on a private X server, as a person would
# use it, with Pause pressed so that each frame stays put for its screenshot: the sample student
# opens the moments (their own first), taps forward through a place with its "View place"
# button, a channel invite whose cover carries the channel's name, a poster's two photos with a
# soundtrack and a text moment; taps back to the second photo, swipes back to the invite, sees the viewer in a narrow
# window, plays it a moment and pauses again, and closes it. The backend's state shows the views recorded
# for others' moments only. No control of the client opens the viewer yet, so a test-only entry
# (moments_walk_host) signs in, loads the moments and shows it.
# Screenshots are kept in <screenshot dir>/e2e-moments-<theme>-*.png.
#   moments_walk.sh <moments_walk_host> <nestova_sample_backend> <first_window_probe> <screenshot dir> light|dark
set -euo pipefail
host=$1 backend=$2 probe=$3 shots=$4 theme=$5
mkdir -p "$shots"
. "$(dirname "$0")/harness.sh"
start_world "$backend"
shot() { echo "--shot $shots/e2e-moments-$theme-$1.png"; }
forward="--click 1000,450" back="--click 150,450"
# Each step waits for what the next one needs: the frame that a tap, swipe or key brings (enough
# pixels changed; the screen then settles once the client and the backend have finished
# answering, the frame's picture fetched), the window at its narrower size (the shot then waits
# for the viewer laid out again), and while played, the frame's bar filling a little (its 3 px
# row at the top, 8 px in from either side): Pause is pressed again once it has.
new="--wait-new 2000"
played="--wait-new 20@8,6,784,3"

# shellcheck disable=SC2046,SC2086
out=$("$probe" --timeout-ms 120000 --screenshot "$shots/e2e-moments-$theme-open.png" $(shot own) \
  $forward $new $(shot place) $forward $new $(shot invite) $forward $new $(shot photo-1) $forward $new $(shot photo-2) \
  $forward $new $(shot text) $back $new $(shot back-to-photo-2) \
  --drag 300,450,900,450,120 $new $(shot swiped-back) \
  --resize 800,900 $(shot narrow) \
  --click 718,38 $played --click 718,38 $(shot played-and-paused) \
  --key Escape $new $(shot closed) \
  -- "$host" "$theme" tendai sample-tendai 1280 800 paused 2>&1) || { echo "$out"; cat "$work/backend.log"; exit 1; }
echo "$out"

changed() { shot_value "$out" "e2e-moments-$theme-$1\\.png" changed_pixels; }
viewed() { echo "$out" | grep -c "moments_walk_host: viewed" || true; }
for step in place invite photo-1 photo-2 text back-to-photo-2 swiped-back narrow closed; do
  check "the viewer changed at $step" "[ \"\$(changed $step)\" -gt 2000 ]"
done
# Played for a while, the frame's bar has filled a little (3 px high).
check "the frame ran while played" "[ \"\$(changed played-and-paused)\" -gt 20 ]"
check "every moment shown was reported viewed" "[ \"\$(viewed)\" -ge 7 ]"
# The views as the backend keeps them: each poster sees how many saw their moments.
views() { # user password: "<views of the poster's moments, in id order>"
  local token
  token=$(curl -s -H 'Content-Type: application/json' -d "{\"identifier\":\"$1\",\"password\":\"$2\"}" \
            "$NESTOVA_API_ROOT/auth/login" | python3 -c 'import json,sys; print(json.load(sys.stdin)["accessToken"])')
  curl -s -H "Authorization: Bearer $token" "$NESTOVA_API_ROOT/social/moments" | python3 -c '
import json, sys
moments = sorted(json.load(sys.stdin)["moments"], key=lambda m: m["id"])
print(" ".join(str(m["views_count"]) for m in moments if "views_count" in m))'
}
own=$(views tendai sample-tendai) rudos=$(views rudo.c sample-rudo)
echo "views of own moments: tendai $own, rudo $rudos"
# The student's moment was seen by 340 of the sample crowd; the student's own look adds none.
check "the student's own moment counted no view" "[ \"$own\" = 340 ]"
check "both of rudo's moments were seen once" "[ \"$rudos\" = '1 1' ]"
if [ "$fail" != 0 ]; then echo "$out"; cat "$work/backend.log"; fi
exit "$fail"
