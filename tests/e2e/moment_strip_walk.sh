#!/usr/bin/env bash
# The real client against the local sample backend on a private X server, posting a moment as a
# person would: the sample student signs in and lands on Home, whose moments strip shows the
# sample posters; "Add Moment" opens the composer, where the student writes a text, picks a
# photo from the gallery (the file dialog), keeps it in the preview and posts. The backend is
# paused (SIGSTOP) from just before "Post" until the strip has been looked at, so the moment waits
# in the outbox and shows at once as sending; once the backend runs again the server's moment
# takes its place, and a tap on the student's own circle opens it in the viewer. At 1280 px,
# then 800 px wide.
# Screenshots are kept in <screenshot dir>/e2e-strip-<theme>-*.png.
#   moment_strip_walk.sh <nestova> <nestova_sample_backend> <first_window_probe> <screenshot dir> [light|dark]
set -euo pipefail
client=$1 backend=$2 probe=$3 shots=$4 theme=${5:-light}
mkdir -p "$shots"
. "$(dirname "$0")/harness.sh"
start_world "$backend"
backend_pid=${pids[-1]}
shot() { echo "--shot $shots/e2e-strip-$theme-$1.png"; }
rm -f "$shots"/e2e-strip-"$theme"-*.png

fresh_profile strip
if [ "$theme" = dark ]; then
  printf '{ "campusIntroDone": true, "campusTermsAccepted": true, "app-theme": "dark" }\n' \
    >"$XDG_CONFIG_HOME/Nestova/Nestova/preferences.json"
fi
# One photo where the file dialog opens: the user's pictures folder.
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
png(sys.argv[1] + '/lake.png', (21, 101, 192), (144, 202, 249))
PY

# Places in the 1280x800 window: "Add Moment", the first circle of the strip; the composer's text
# field and its "Add images" card; the source sheet's "Gallery"; the preview's "Done"; the
# composer's "Post". The file dialog takes the file's name and Return; the confirmation's "Post"
# is its default button (Return). The student's own circle comes right after "Add Moment".
add_moment="${ADD_MOMENT:-512,100}" add_narrow="${ADD_NARROW:-145,100}" text_field="${TEXT_FIELD:-640,200}" add_images="${ADD_IMAGES:-640,527}"
gallery="${GALLERY:-396,755}" preview_done="${PREVIEW_DONE:-1243,28}" post="${POST:-1232,32}" own="${OWN:-614,100}"
# Each step waits for what the next one needs: Home once signed in, and at 1280 px the strip's
# circles with their rings (the posters' moments are loaded); the page, sheet or preview that a
# click or key brings (enough pixels changed); the file dialog, a window of its own that shows from
# outside only as a black square, before its file's name is typed; the backend stopped (the line
# the script below writes once it is) before "Post"; the student's circle as sending (its faded
# ring), then as the server's moment (the ring of an unseen moment); at 800 px, the bottom bar's
# icons.
walk_log="$work/walk.log"
: >"$walk_log"
strip="@450,60,520,100" own_circle="@560,60,110,100"
# shellcheck disable=SC2046,SC2086
"$with_keyring" "$probe" --timeout-ms 200000 --screenshot "$shots/e2e-strip-$theme-login.png" \
  --type tendai --key Tab --type sample-tendai --key Return --wait-new 150000 --wait-log "$work/backend.log:authenticated" \
  --resize 1280,800 --wait-mark 615690:1200$strip $(shot home) \
  --click $add_moment --wait-new 200000 $(shot composer-empty) \
  --click $text_field --type "Golden hour at the lake" \
  --click $add_images --wait-new 200000 $(shot source-sheet) \
  --click $gallery --wait-mark 000000:300000 --type lake.png --key Return --wait-new 300000 $(shot preview) \
  --click $preview_done --wait-new 200000 $(shot composer-photo) \
  --wait-log "$walk_log:backend,stopped" --click $post --wait-new 200000 $(shot confirm) \
  --key Return --wait-new 200000 --wait-mark AFA7C8:200$own_circle $(shot paused) \
  --wait-mark 615690:200$own_circle $(shot sent) \
  --click $own --wait-new 500000 $(shot viewer) --key Escape --wait-new 500000 \
  --resize 800,800 --wait-mark 68667C:500@0,740,800,60 $(shot home-800) \
  --click $add_narrow --wait-new 200000 $(shot composer-800) \
  -- "$client" >"$work/probe.out" 2>"$work/client.log" &
probe_pid=$!
pids+=("$probe_pid")
# The backend stops once the composer holds the photo and runs again once the paused strip was
# looked at.
wait_for_shot() {
  for _ in $(seq 1200); do
    [ -s "$shots/e2e-strip-$theme-$1.png" ] && return 0
    kill -0 "$probe_pid" 2>/dev/null || return 1
    sleep 0.1
  done
  return 1
}
wait_for_shot composer-photo && kill -STOP "$backend_pid" && echo "backend stopped" >>"$walk_log"
paused_ok=0
wait_for_shot paused && paused_ok=1
kill -CONT "$backend_pid"
status=0
wait "$probe_pid" || status=$?
out=$(cat "$work/probe.out")
echo "$out"
[ "$status" = 0 ] || { echo "the probe failed ($status)"; exit 1; }
check "the walk reached the paused strip" "[ $paused_ok = 1 ]"
# The student's moments as the backend keeps them: the new one with its text and photo.
token=$(curl -s -H 'Content-Type: application/json' -d '{"identifier":"tendai","password":"sample-tendai"}' \
          "$NESTOVA_API_ROOT/auth/login" | python3 -c 'import json,sys; print(json.load(sys.stdin)["accessToken"])')
posted=$(curl -s -H "Authorization: Bearer $token" "$NESTOVA_API_ROOT/social/moments" | python3 -c '
import json, sys
moments = json.load(sys.stdin)["moments"]
print(sum(1 for m in moments if m.get("text") == "Golden hour at the lake" and m.get("image_count") == 1))')
echo "posted moments: $posted"
check "the moment reached the backend once, with its photo" "[ \"$posted\" = 1 ]"
for step in composer-empty source-sheet preview composer-photo confirm paused sent viewer; do
  changed=$(shot_value "$out" "$step" changed_pixels)
  check "$step changed the window" "[ \"${changed:-0}\" -gt 300 ]"
done
exit "$fail"
