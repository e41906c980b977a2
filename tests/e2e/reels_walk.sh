#!/usr/bin/env bash
# The real client against the local sample backend on a private X server: a sample student signs
# in and opens a post of Home's feed in the full-screen reels viewer, wheels to the next post and
# likes it, closes the viewer (the feed card shows the like), opens that author's page of posts
# and a tile of it, and wheels past the author's one post into its repeats; at 1280 and 800 px
# wide, in the light or the dark theme. Screenshots go to <screenshot dir>/e2e-reels-*.png.
#   reels_walk.sh <nestova> <nestova_sample_backend> <first_window_probe> <screenshot dir> [light|dark]
set -euo pipefail
client=$1 backend=$2 probe=$3 shots=$4 theme=${5:-light}
mkdir -p "$shots"
. "$(dirname "$0")/harness.sh"
start_world "$backend"

shot() { echo "--shot $shots/e2e-reels-$theme-$1.png"; }

fresh_profile reels
if [ "$theme" = dark ]; then
  printf '{ "campusIntroDone": true, "campusTermsAccepted": true, "app-theme": "dark" }\n' \
    >"$XDG_CONFIG_HOME/Nestova/Nestova/preferences.json"
fi
# Each step waits for what the next one needs: Home once signed in, and at 1280 px the strip's
# circles with their rings (the feed is loaded); the viewer, page or post that a click or a wheel
# brings (enough pixels changed, in the picture's part where only the post changes); the like
# reaching the backend; the author's tiles once their pictures show; at 800 px, the viewer's
# close button where the narrower header puts it.
log="$work/backend.log"
ring=615690
[ "$theme" = dark ] && ring=CDBDFF
post="@0,40,1280,720"
# shellcheck disable=SC2046
out=$("$with_keyring" "$probe" --timeout-ms 120000 --screenshot "$shots/e2e-reels-$theme-login.png" \
        --type "tendai" --key Tab --type "sample-tendai" --key Return --wait-new 150000 --wait-log "$log:authenticated" \
        --resize 1280,800 --wait-mark $ring:1200@450,60,520,100 $(shot home-1280) \
        --click 640,451 --wait-new 500000 $(shot viewer-1280) \
        --scroll 640,400,1 --wait-new 100000$post $(shot viewer-next-1280) \
        --click 86,761 --wait-log "$log:like of tendai on post,on" $(shot liked-1280) \
        --click 1250,37 --wait-new 500000 $(shot home-after-1280) \
        --scroll 760,400,5 --wait-new 100000@255,0,1025,800 $(shot home-liked-1280) \
        --click 596,273 --wait-new 300000 --wait-mark DAB57E:2000@0,505,850,295 $(shot author-1280) \
        --click 210,650 --wait-new 300000 $(shot author-viewer-1280) \
        --scroll 640,400,1 --wait-new 100000$post $(shot author-second-1280) \
        --scroll 640,400,1 --wait-new 100000$post $(shot repeat-first-1280) \
        --scroll 640,400,1 --wait-new 100000$post $(shot repeat-second-1280) \
        --scroll 640,400,1 --wait-new 100000$post $(shot repeats-1280) \
        --resize 800,800 --wait-new 20@750,17,40,40 $(shot repeats-800) \
        --click 770,37 --wait-new 200000 $(shot author-800) \
        ${REELS_WALK_MORE:-} \
        -- "$client") || { echo "$out"; exit 1; }
echo "$out"
# Each step changes what the window shows; the author's two posts alternate past the end.
for step in viewer-1280 viewer-next-1280 liked-1280 home-after-1280 author-1280 author-viewer-1280 author-second-1280 \
            repeat-first-1280 repeat-second-1280 repeats-1280 author-800; do
  changed=$(shot_value "$out" "reels-$theme-$step.png" changed_pixels)
  check "$step changed the window" "[ \"${changed:-0}\" -gt 300 ]"
done
exit "$fail"
