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
# Each step waits for what the next one needs: the page, sheet or dialog that a click opens
# (enough pixels changed, in the list where the bars above and below it stay), a short settle where
# a drop-down opens or a field takes text. The new comment's picture (its green) is what shows it
# posted and, once gone, deleted; the confirmation shows as its white box inside the dimmed list.
# The file dialog, a window of its own, shows from outside only as a black square; it lists the
# folder a while after it came, which cannot be seen at all: there a pause stays, counted from
# the square's coming.
signed_in="--key Return --wait-new 200000 --wait-log $work/backend.log:authenticated"
list="@0,190,1280,550" new_picture="579C5B:10000@0,190,1280,550"
dialog="--wait-mark FAF8FD:40000@470,320,340,160 --wait-mark 89888B:40000@0,190,400,140"
# shellcheck disable=SC2046,SC2086
out=$("$with_keyring" "$probe" --timeout-ms 240000 --screenshot "$shots/e2e-comments-$theme-login.png" \
        --type "tendai" --key Tab --type "sample-tendai" $signed_in --resize 1280,800 --wait-ms 300 \
        --click $comments --wait-new 500000 $(shot open-1280) \
        --click $order --wait-ms 300 --key Down --key Down --key Return --wait-new 50000$list $(shot newest) \
        --click $mine --wait-new 50000$list $(shot mine) \
        --click $all --wait-new 50000$list --click $order --wait-ms 300 --key Up --key Up --key Return --wait-new 50000$list \
        --click $thread --wait-new 50000$list $(shot unfolded) \
        --scroll 640,450,20 --wait-new 50000$list --click $more --wait-new 20000$list $(shot more-replies) \
        --click $answer --wait-ms 300 --click $field --type "See you there" --wait-ms 300 $(shot reply-to-reply) \
        --click $send --wait-new 50000$list $(shot replied) \
        --scroll 640,450,-60 --wait-new 50000$list --click $thread --wait-new 50000$list \
        --click $picture --wait-new 20000 --click $gallery --wait-mark 000000:300000 --wait-ms 2000 \
        --type "hike.png" --key Return --wait-new 600000 $(shot preview) --click $done --wait-new 500000 $(shot attached) \
        --click $field --type "Golden hour from the hike" --click $send --wait-mark $new_picture $(shot posted) \
        --drag $third,$third,800 --wait-new 200000 $(shot sheet) \
        --click $edit --wait-new 200000 --key End --type " (edited)" $(shot editing) \
        --click $send --wait-new 20000 $(shot edited) \
        --click $third --key l --wait-ms 300 --scroll 640,450,3 --wait-new 20000$list $(shot liked) \
        --scroll 640,450,-3 --wait-new 20000$list --drag $third,$third,800 --wait-new 200000 \
        --click $delete $dialog $(shot confirm-delete) \
        --click $confirm --wait-new 100000 --wait-gone $new_picture $(shot deleted) \
        --resize 800,800 --wait-ms 300 $(shot open-800) \
        -- "$client") || { echo "$out"; exit 1; }
echo "$out"
for step in newest mine unfolded more-replies replied attached posted sheet edited liked confirm-delete deleted; do
  changed=$(shot_value "$out" "$step" changed_pixels)
  check "$step changed the window" "[ \"${changed:-0}\" -gt 300 ]"
done
exit "$fail"
