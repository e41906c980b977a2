#!/usr/bin/env bash
# The real client against the local sample backend on a private X server, publishing a post as a
# person would: a student signs in, opens the composer from the Profile tab's "Create post", picks
# two photos from the gallery (the file dialog), keeps them in the preview, chooses a soundtrack
# in the track picker (list, then clip), and shares. The post then leads the student's own posts
# on the backend, with both photos and the soundtrack.
# Screenshots of each step are kept in <screenshot dir>/e2e-compose-*.png.
#   compose_walk.sh <nestova> <nestova_sample_backend> <first_window_probe> <screenshot dir>
set -euo pipefail
client=$1 backend=$2 probe=$3 shots=$4
mkdir -p "$shots"
. "$(dirname "$0")/harness.sh"
start_world "$backend"
shot() { echo "--shot $shots/e2e-compose-$1.png"; }

fresh_profile profile
# Two photos to pick, where the file dialog opens: the user's pictures folder.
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

# Places in the 1280x720 window: the Profile row of the rail; "Create post", the first of the
# Profile page's app-bar actions; the composer's empty photo area, the source sheet's "Gallery",
# the file dialog's first and second file and its "Open" (the dialog lies over the window), the
# preview's "Done", the photos panel's "Add photos", the music tile, the picker's second track row
# and its "Done", and the composer's "Share". The photos come one pick at a time: the dialog is
# driven by the mouse alone.
profile="120,366" new_post=${NEW_POST:-1160,31} choose="${CHOOSE:-375,260}" gallery="${GALLERY:-390,684}"
preview_done="${PREVIEW_DONE:-1230,31}" music_tile="${MUSIC_TILE:-905,420}" second_track="${SECOND_TRACK:-500,300}"
picker_done="${PICKER_DONE:-1245,31}" share="${SHARE:-1225,31}"
first_file="${FIRST_FILE:-521,225}" second_file="${SECOND_FILE:-521,247}" open_file="${OPEN_FILE:-964,601}"
add_photos="${ADD_PHOTOS:-594,118}"
signed_in() { echo "--type $1 --key Tab --type $2 --key Return --wait-new 150000 --wait-log $work/backend.log:authenticated"; }
# Each step waits for what the next one needs: the page, sheet or picker that a click opens
# (enough pixels of the window, or of the content beside the rail, changed), the track list once
# loaded (its play buttons), the post reaching the backend and its first photo leading the
# Profile grid. The file dialog, a window of its own, shows from outside only as a black square;
# it lists the folder, and takes the click on a file, with nothing to see from outside: there a
# short pause stays, counted from the square's coming and the client's settling. The photo's
# preview takes the whole window, more than the dialog's square.
log="$work/backend.log"
content="@255,0,1025,720"
dialog="--wait-mark 000000:300000 --wait-ms 300"
# shellcheck disable=SC2046,SC2086
out=$("$with_keyring" "$probe" --timeout-ms 150000 --screenshot "$shots/e2e-compose-login.png" \
        $(signed_in tendai sample-tendai) --click $profile --wait-new 300000$content $(shot profile) \
        --click $new_post --wait-new 300000 $(shot composer-empty) \
        --click $choose --wait-new 200000 $(shot source-sheet) \
        --click $gallery $dialog $(shot file-dialog) \
        --click $first_file --wait-ms 300 --click $open_file --wait-new 500000 $(shot preview) \
        --click $preview_done --wait-new 200000 $(shot composer-photo) \
        --click $add_photos --wait-new 200000 --click $gallery $dialog \
        --click $second_file --wait-ms 300 --click $open_file --wait-new 500000 $(shot preview-second) \
        --click $preview_done --wait-new 200000 $(shot composer-photos) \
        --click $music_tile --wait-new 200000 --wait-mark 615690:2000@255,200,1025,520 $(shot music-list) \
        --click $second_track --wait-new 100000 $(shot music-clip) \
        --click $picker_done --wait-new 200000 $(shot composer-music) \
        --click $share --wait-log "$log:post of tendai published with 2 photos" --wait-mark 2F7D32:200@420,410,230,230 $(shot shared) \
        -- "$client") || { echo "$out"; cat "$work/backend.log"; exit 1; }
echo "$out"

# The student's own newest post, as the backend keeps it.
token=$(curl -s -H 'Content-Type: application/json' -d '{"identifier":"tendai","password":"sample-tendai"}' \
          "$NESTOVA_API_ROOT/auth/login" | python3 -c 'import json,sys; print(json.load(sys.stdin)["accessToken"])')
newest=$(curl -s -H "Authorization: Bearer $token" "$NESTOVA_API_ROOT/social/posts?mine=true&limit=3" \
           | python3 -c 'import json,sys; p=json.load(sys.stdin)["posts"][0]; print(len(p.get("imageUrls",[])), (p.get("music") or {}).get("trackId",""))')
echo "newest post: $newest"
area=$((1280 * 720 / 20))
value() { shot_value "$out" "$1\\.png" "$2"; }
check "New post opened the composer" "[ \"\$(value e2e-compose-composer-empty changed_pixels)\" -gt $area ]"
check "the track picker opened" "[ \"\$(value e2e-compose-music-list changed_pixels)\" -gt $area ]"
check "the post reached the backend with both photos" "[ \"\${newest%% *}\" = 2 ]"
check "the post carries the soundtrack" "[ -n \"\${newest#* }\" ]"
if [ "$fail" != 0 ]; then cat "$work/backend.log"; fi
exit "$fail"
