#!/usr/bin/env bash
# The real client against the local sample backend on a private X server. A student opens the
# Profile tab (counts, photo and spotlights over her posts), opens her photo and zooms it, opens
# her dashboard and chooses the last 7 days, shows her reshares, opens one of her posts and
# deletes it, then signs out through Settings. At 1280 px wide, then the tab again at 800 px.
# Screenshots go to <screenshot dir>/e2e-profile-<theme>-*.png.
#   profile_walk.sh <nestova> <nestova_sample_backend> <first_window_probe> <screenshot dir> [light|dark]
set -euo pipefail
client=$1 backend=$2 probe=$3 shots=$4 theme=${5:-light}
mkdir -p "$shots"
. "$(dirname "$0")/harness.sh"
start_world "$backend"
shot() { echo "--shot $shots/e2e-profile-$theme-$1.png"; }
changed() { shot_value "$out" "e2e-profile-$theme-$1\\.png" changed_pixels; }

fresh_profile profile
if [ "$theme" = dark ]; then
  printf '{ "campusIntroDone": true, "campusTermsAccepted": true, "app-theme": "dark" }\n' \
    >"$XDG_CONFIG_HOME/Nestova/Nestova/preferences.json"
fi
# Each step waits for what the next one needs: the page, viewer or dialog that a click or key
# brings (enough pixels of the window, or of the part that changes, differ from what it showed
# before; the screen then settles only once the client and the backend have finished answering),
# the chart redrawn for the chosen period, the grid of the chosen tab, a short settle where a
# drop-down opens, a photo zooms or the window changes its width.
content="@255,0,1025,720" chart="@200,560,870,130" grid="@427,415,680,225"
# shellcheck disable=SC2046,SC2086
out=$("$with_keyring" "$probe" --timeout-ms 200000 --screenshot "$shots/e2e-profile-$theme-login.png" \
        --type "tendai" --key Tab --type "sample-tendai" --key Return --wait-new 150000 --wait-log "$work/backend.log:authenticated" \
        --click 120,366 --wait-new 100000$content $(shot tab) \
        --click 1040,122 --wait-new 100000 $(shot photo) \
        --click 640,400 --key plus --key plus --key plus --wait-ms 300 $(shot photo-zoomed) \
        --click 27,31 --wait-new 100000 --click 762,225 --wait-new 100000 $(shot dashboard-30) \
        --click 278,218 --wait-ms 300 --key Up --key Return --wait-new 5000$chart $(shot dashboard-7) \
        --click 27,31 --wait-new 100000 --click 975,386 --wait-new 20000$grid $(shot reshares) \
        --click 550,386 --wait-new 20000$grid --click 538,470 --wait-new 100000 $(shot post) \
        --click 1250,31 --wait-new 100000 $(shot delete-dialog) \
        --click 765,403 --wait-new 100000 $(shot deleted) \
        --resize 800,720 --wait-ms 300 $(shot tab-800) \
        --resize 1280,720 --wait-ms 300 \
        --click 1253,31 --wait-new 100000 --scroll 760,400,30 --wait-new 20000 \
        --click 635,463 --wait-new 100000 --click 759,403 --wait-new 100000 $(shot signed-out) \
        -- "$client") || { echo "$out"; cat "$work/backend.log"; exit 1; }
echo "$out"
for step in tab photo photo-zoomed dashboard-30 reshares post delete-dialog deleted tab-800 signed-out; do
  check "the window changed at $step" "[ \"\$(changed $step)\" -gt 2000 ]"
done
check "the 7-day period redrew the dashboard" "[ \"\$(changed dashboard-7)\" -gt 500 ]"
check "signing out cleared the session" "! prefs | grep -q '\"userId\"'"
# What the backend keeps: the post is gone, four of the student's posts are left.
token=$(curl -s -H 'Content-Type: application/json' -d '{"identifier":"tendai","password":"sample-tendai"}' \
          "$NESTOVA_API_ROOT/auth/login" | python3 -c 'import json,sys; print(json.load(sys.stdin)["accessToken"])')
left=0 before=""
while :; do
  page=$(curl -s -H "Authorization: Bearer $token" "$NESTOVA_API_ROOT/social/posts?mine=true&limit=3${before:+&before=$before}")
  left=$((left + $(echo "$page" | python3 -c 'import json,sys; print(len(json.load(sys.stdin)["posts"]))')))
  before=$(echo "$page" | python3 -c 'import json,sys; c=json.load(sys.stdin)["nextCursor"]; print(c or "")')
  [ -n "$before" ] || break
done
echo "own posts left: $left"
check "the post was deleted" "[ \"$left\" = 4 ]"
exit $fail
