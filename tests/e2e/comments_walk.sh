#!/usr/bin/env bash
# The real client against the local sample backend on a private X server: a sample student signs
# in, opens the comments of their own post (240 comments, one thread of 22 replies), switches the
# order and the view, unfolds the long thread and loads its second page, answers a reply, posts a
# comment with a picture from the gallery, edits it, likes it from the keyboard (the double tap's
# key) and deletes it; at 1280 and 800 px wide, in the light or the dark theme. Screenshots go to
# <screenshot dir>/e2e-comments-<theme>-*.png.
#   comments_walk.sh <nestova> <nestova_sample_backend> <first_window_probe> <screenshot dir> [light|dark]
set -euo pipefail
client=$1 backend=$2 probe=$3 shots=$4 theme=${5:-light}
mkdir -p "$shots"
. "$(dirname "$0")/harness.sh"
start_world "$backend"

shot() { echo "--shot $shots/e2e-comments-$theme-$1.png"; }

fresh_profile comments
if [ "$theme" = dark ]; then
  printf '{ "campusIntroDone": true, "campusTermsAccepted": true, "app-theme": "dark" }\n' \
    >"$XDG_CONFIG_HOME/Nestova/Nestova/preferences.json"
fi
# A photo to pick, where the file dialog opens: the user's pictures folder.
pics="$HOME/Pictures"
mkdir -p "$pics"
printf 'XDG_PICTURES_DIR="%s"\n' "$pics" >"$XDG_CONFIG_HOME/user-dirs.dirs"
python3 - "$pics" <<'PY'
import struct, sys, zlib
def png(path, top, bottom, w=900, h=600):
    rows = b''
    for y in range(h):
        c = bytes(int(top[i] + (bottom[i] - top[i]) * y / (h - 1)) for i in range(3))
        rows += b'\0' + c * w
    chunk = lambda kind, data: struct.pack('>I', len(data)) + kind + data + struct.pack('>I', zlib.crc32(kind + data))
    with open(path, 'wb') as f:
        f.write(b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', w, h, 8, 2, 0, 0, 0))
                + chunk(b'IDAT', zlib.compress(rows)) + chunk(b'IEND', b''))
png(sys.argv[1] + '/hike.png', (46, 125, 50), (165, 214, 167))
PY

# Places in the 1280x800 window: the comments button of tendai's post on Home (below the moments
# strip); the order box, the two view segments, the thread's replies link and (20 notches down) its
# "Load more replies" and the Reply of its fifteenth reply; the composer's picture button, text
# field and send button; the source sheet's gallery tile and the preview's "Done"; the third card
# (where a new comment shows), the Edit and Delete entries of its sheet and the confirmation's
# "Delete".
comments="602,703" order="692,152" all="325,92" mine="953,92" thread="96,325" more="115,326"
answer="1205,275" picture="33,771" field="640,770" send="1245,771" gallery="390,764" done="1230,31"
third="600,525" edit="383,624" delete="391,689" confirm="757,443"
# shellcheck disable=SC2046,SC2086
out=$("$with_keyring" "$probe" --timeout-ms 240000 --screenshot "$shots/e2e-comments-$theme-login.png" \
        --type "tendai" --key Tab --type "sample-tendai" --key Return --wait-log "$work/backend.log:authenticated" --wait-ms 2000 \
        --resize 1280,800 --wait-ms 1500 \
        --click $comments --wait-ms 3000 $(shot open-1280) \
        --click $order --wait-ms 600 --key Down --key Down --key Return --wait-ms 2500 $(shot newest) \
        --click $mine --wait-ms 2500 $(shot mine) \
        --click $all --wait-ms 2000 --click $order --wait-ms 600 --key Up --key Up --key Return --wait-ms 2500 \
        --click $thread --wait-ms 2000 $(shot unfolded) \
        --scroll 640,450,20 --wait-ms 1200 --click $more --wait-ms 2000 $(shot more-replies) \
        --click $answer --wait-ms 500 --click $field --type "See you there" --wait-ms 300 $(shot reply-to-reply) \
        --click $send --wait-ms 2500 $(shot replied) \
        --scroll 640,450,-60 --wait-ms 1200 --click $thread --wait-ms 1500 \
        --click $picture --wait-ms 1200 --click $gallery --wait-ms 2000 --type "hike.png" --key Return --wait-ms 2500 \
        $(shot preview) --click $done --wait-ms 1500 $(shot attached) \
        --click $field --type "Golden hour from the hike" --click $send --wait-ms 3000 $(shot posted) \
        --drag $third,$third,800 --wait-ms 1200 $(shot sheet) \
        --click $edit --wait-ms 800 --key End --type " (edited)" $(shot editing) \
        --click $send --wait-ms 2500 $(shot edited) \
        --click $third --key l --wait-ms 1500 --scroll 640,450,3 --wait-ms 1000 $(shot liked) \
        --scroll 640,450,-3 --wait-ms 1000 --drag $third,$third,800 --wait-ms 1200 \
        --click $delete --wait-ms 1000 $(shot confirm-delete) --click $confirm --wait-ms 2500 $(shot deleted) \
        --resize 800,800 --wait-ms 2000 $(shot open-800) \
        -- "$client") || { echo "$out"; exit 1; }
echo "$out"
for step in newest mine unfolded more-replies replied attached posted sheet edited liked confirm-delete deleted; do
  changed=$(shot_value "$out" "$step" changed_pixels)
  check "$step changed the window" "[ \"${changed:-0}\" -gt 300 ]"
done
exit "$fail"
