#!/usr/bin/env bash
# The real client against the local sample backend on a private X server, with spotlights as a
# person would use them: a student signs in, finds their spotlights on the Profile tab, plays
# their seeded spotlight (a photo with a soundtrack, a text slide, a photo), likes it, pauses and
# closes it; then creates one from two photos of the photo library with music on the first,
# opens and plays it, edits it (moves the second photo up and removes the other) and deletes it.
# Screenshots of each step are kept in <screenshot dir>/e2e-spotlights-<theme>-*.png.
#   spotlights_walk.sh <nestova> <nestova_sample_backend> <first_window_probe> <screenshot dir> [light|dark] [args...]
# Further arguments go to the probe before the client (extra steps while exploring).
set -euo pipefail
client=$1 backend=$2 probe=$3 shots=$4 theme=${5:-light}
shift 4; [ $# -gt 0 ] && shift
mkdir -p "$shots"
. "$(dirname "$0")/harness.sh"
start_world "$backend"
fresh_profile profile
if [ "$theme" = dark ]; then
  printf '{ "campusIntroDone": true, "campusTermsAccepted": true, "app-theme": "dark" }\n' \
    >"$XDG_CONFIG_HOME/Nestova/Nestova/preferences.json"
fi
pics="$work/Pictures"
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
png(sys.argv[1] + '/lake.png', (21, 101, 192), (144, 202, 249))
PY
shot() { echo "--shot $shots/e2e-spotlights-$theme-$1.png"; }
signed_in() { echo "--type $1 --key Tab --type $2 --key Return --wait-new 150000 --wait-log $work/backend.log:authenticated"; }
# Places in the 1280x720 window: the Profile row of the rail; the strip's "New" circle and its
# third circle (the new spotlight, after the seeded one); the editor's name field, "Add photos",
# the source sheet's "Photo library", the file dialog's first and second file and its "Open", the
# preview's "Done", the first card's music button, the picker's second track and its "Done", the
# editor's "Save"; the viewer's Pause, like and menu; the second card's "Move post up" and, after
# the move, its "Remove post" (the editor scrolled down); the dialog's "Delete".
profile="120,366" new="486,294" third="657,294" name="640,245" add="390,309" library="415,675"
first_file="521,225" second_file="521,247" open_file="964,601" preview_done="1230,31"
music="384,565" track="500,310" picker_done="1245,31" save="1228,32"
pause="1199,52" like="33,686" menu="1246,52" move_up="874,669" remove="922,669" delete="755,413"
# Each step waits for what the next one needs: the page, sheet, picker or viewer that a click
# opens (enough pixels changed), the next slide, the like's heart, a short settle for the menu (a
# window of its own, which does not show from outside); the new spotlight's circle once its
# picture shows (its green), and once deleted its place left empty. The file dialog, a window of
# its own too, shows from outside only as a black square; it lists the folder a while after it
# came, which cannot be seen at all: there a pause stays, counted from the square's coming (a
# pause counted from the click ran out before a busy machine brought the dialog up, and the
# second pick took the first photo again). The photo's preview takes the whole window, more than
# the dialog's square.
circle="@624,261,66,66"
pick() { echo "--click $add --wait-new 20000 --click $library --wait-mark 000000:300000 --wait-ms 2000 --click $1 --wait-ms 300 --click $open_file --wait-new 500000 --click $preview_done --wait-new 200000"; }
# shellcheck disable=SC2046,SC2086
out=$("$with_keyring" "$probe" --timeout-ms 300000 --screenshot "$shots/e2e-spotlights-$theme-login.png" \
        $(signed_in tendai sample-tendai) --click $profile --wait-new 100000@255,0,1025,720 $(shot strip) \
        --click $new --wait-new 200000 $(shot editor-new) --click $name --type Trip $(pick $first_file) $(pick $second_file) \
        $(shot editor-photos) --click $music --wait-new 200000 --click $track --wait-new 300 --click $picker_done --wait-new 200000 \
        $(shot editor-music) --click $save --wait-new 200000 --wait-mark 5FA161:40$circle $(shot strip-created) \
        --click $third --wait-new 500000 --click $pause $(shot viewer) --click 1000,400 --wait-new 5000 $(shot viewer-second) \
        --click $like --wait-new 100@0,650,120,70 $(shot viewer-liked) --key Escape --wait-new 200000 \
        --drag $third,$third,900 --wait-new 200000 --scroll 640,500,5 --wait-new 20000 $(shot editor-edit) \
        --click $move_up --wait-new 500 $(shot editor-moved) --click $remove --wait-new 20000 $(shot editor-removed) \
        --click $save --wait-new 200000 \
        --click $third --wait-new 500000 --click $pause $(shot viewer-edited) \
        --click $menu --wait-ms 300 --key Down --key Down --key Return --wait-new 20000 $(shot delete-dialog) \
        --click $delete --wait-new 200000 --wait-mark EEEAF6:4000$circle $(shot strip-deleted) \
        --resize 800,720 --wait-ms 300 $(shot strip-narrow) \
        "$@" -- "$client") || { echo "$out"; cat "$work/backend.log"; exit 1; }
echo "$out"

changed() { shot_value "$out" "e2e-spotlights-$theme-$1\\.png" changed_pixels; }
for step in editor-new editor-photos editor-music strip-created viewer viewer-second viewer-liked editor-moved \
            editor-removed viewer-edited delete-dialog strip-deleted; do
  check "the window changed at $step" "[ \"\$(changed $step)\" -gt 200 ]"
done
# What the backend keeps: after the delete, only the seeded spotlight is left.
token=$(curl -s -H 'Content-Type: application/json' -d '{"identifier":"tendai","password":"sample-tendai"}' \
          "$NESTOVA_API_ROOT/auth/login" | python3 -c 'import json,sys; print(json.load(sys.stdin)["accessToken"])')
me=$(curl -s -H "Authorization: Bearer $token" "$NESTOVA_API_ROOT/auth/me" | python3 -c 'import json,sys; print(json.load(sys.stdin)["user"]["id"])')
names=$(curl -s -H "Authorization: Bearer $token" "$NESTOVA_API_ROOT/social/users/$me/spotlights" |
          python3 -c 'import json,sys; print(",".join(s["name"] for s in json.load(sys.stdin)["spotlights"]))')
echo "spotlights left: $names"
check "the created spotlight was deleted" "[ \"$names\" = 'First week' ]"
if [ "$fail" != 0 ]; then echo "$out"; cat "$work/backend.log"; fi
exit "$fail"
