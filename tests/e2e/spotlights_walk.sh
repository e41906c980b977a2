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
shot() { echo "--wait-ms 1200 --shot $shots/e2e-spotlights-$theme-$1.png"; }
signed_in() { echo "--type $1 --key Tab --type $2 --key Return --wait-ms 4000"; }
profile="120,366"
# shellcheck disable=SC2046,SC2086
out=$("$with_keyring" "$probe" --timeout-ms 240000 --screenshot "$shots/e2e-spotlights-$theme-login.png" \
        $(signed_in tendai sample-tendai) --click $profile --wait-ms 2500 $(shot profile) \
        "$@" -- "$client") || { echo "$out"; cat "$work/backend.log"; exit 1; }
echo "$out"
exit "$fail"
