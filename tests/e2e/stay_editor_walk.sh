#!/usr/bin/env bash
# The real client against the local sample backend on a private X server. A landlord lists a
# place: two photos from the gallery (the file dialog, one pick at a time, each kept in the
# preview), title, campus, town, address, a pin on the free map, rent, facilities, a mixed place
# with its available room, a date; publishes it, finds it first in "My stays", opens it, edits
# its title and sees the change on the page and in the list. Then, dark in an 800 px window, the
# landlord edits one of the sample stays: removes a photo, changes the title and saves. The
# backend is asked afterwards what it holds. Screenshots are kept in
# <screenshot dir>/e2e-stay-editor-*.png.
#   stay_editor_walk.sh <nestova> <nestova_sample_backend> <first_window_probe> <screenshot dir>
set -euo pipefail
client=$1 backend=$2 probe=$3 shots=$4
mkdir -p "$shots"
. "$(dirname "$0")/harness.sh"
start_world "$backend"
shot() { echo "--shot $shots/e2e-stay-editor-$1.png"; }
changed() { shot_value "$out" "$1" changed_pixels; }

fresh_profile landlord
# Three photos where the file dialog opens: the user's pictures folder.
pics="$work/Pictures"
mkdir -p "$pics"
printf 'XDG_PICTURES_DIR="%s"\n' "$pics" >"$XDG_CONFIG_HOME/user-dirs.dirs"
python3 - "$pics" <<'PY'
import math, struct, sys, zlib
def png(path, pixel, w=800, h=600):
    rows = bytearray()
    for y in range(h):
        rows.append(0)
        for x in range(w):
            rows += bytes(pixel(x, y, w, h))
    chunk = lambda kind, data: struct.pack('>I', len(data)) + kind + data + struct.pack('>I', zlib.crc32(kind + data))
    with open(path, 'wb') as f:
        f.write(b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', w, h, 8, 2, 0, 0, 0))
                + chunk(b'IDAT', zlib.compress(bytes(rows))) + chunk(b'IEND', b''))
png(sys.argv[1] + '/garden.png', lambda x, y, w, h: (120 + 60 * y // h, 180, 240) if y < h * 0.45
    else (60, 140 + int(60 * math.sin(x / 37.0)), 60))
png(sys.argv[1] + '/kitchen.png', lambda x, y, w, h: (230, 230, 230) if (x // 50 + y // 50) % 2 else (90, 120, 160))
png(sys.argv[1] + '/room.png', lambda x, y, w, h: (150 + 40 * x // w, 110, 70) if y > h * 0.7 else (235, 225 - 30 * y // h, 200))
PY

# Places in the 1280x720 window: the Stays row of the rail and the list's "List a place"; the
# editor's add tile (then the next one, right of the first photo), the source sheet's "Choose
# from gallery", the file dialog's first and second file and its "Open" (the dialog lies over the
# window), the preview's "Done"; the title, institution and city fields and the institution
# dialog's first campus; the map page's "Use this location" once the map was moved; the rent
# field after five wheel steps; Wi-Fi and Solar backup, "Accommodation for" and then "Available
# room for" after six more; at the foot of the page the date row, a day of the calendar and its
# OK, and the submit button. The wheel turns beside the form, never over a drop-down.
stays="120,151" list_place="1195,676" add_first="325,243" add_second="435,243" gallery="440,675"
first_file="521,225" second_file="521,247" open_file="964,601" preview_done="1230,31"
title="635,360" institution="635,572" first_campus="117,157" city="635,664" use_location="1130,244"
rent="635,394" wifi="297,226" solar="297,313" audience="635,490" vacancy="635,589"
date_row="635,609" day="604,395" date_ok="740,489" submit="635,676" beside="1100,400"
first_card="512,620" menu="1254,31" back="27,31"
# Each step waits for what the next one needs: the page or sheet that a click opens (enough
# pixels changed, beside the rail where the rail stays), the map's land drawn whole (its loading
# bar gone) once the page has given up on the current location, a short settle where a drop-down
# opens or a field takes text. Saving shows its snack bar for four seconds over the foot of the
# page it goes back to: the step waits until the cards under it (the list) or the page's button
# (its colour across the foot) show whole again. The file dialog, a window of its own, shows from
# outside only as a black square (a busy machine takes seconds to bring it up); it lists the
# folder once the client has finished its work after the square came, which the settle that
# follows the square awaits, but the list itself cannot be seen: there a short pause stays.
# Choosing a file in it and picking from a drop-down (a window of its own too) cannot be seen
# either, and a short pause follows each.
content="@255,0,1025,720" map_area="@0,64,980,640" under_snack="@360,656,560,48"
signed_in="--key Return --wait-new 200000 --wait-log $work/backend.log:authenticated"
# shellcheck disable=SC2046,SC2086
out=$("$with_keyring" "$probe" --timeout-ms 200000 --screenshot "$shots/e2e-stay-editor-login.png" \
        --type "farai.homes" --key Tab --type "sample-farai" $signed_in \
        --click $stays --wait-new 100000$content $(shot mine-before) \
        --click $list_place --wait-new 100000 $(shot new-1280-light) \
        --click $add_first --wait-new 20000 --click $gallery --wait-mark 000000:300000 --wait-ms 300 \
        --click $first_file --wait-ms 300 --click $open_file --wait-new 50000 --click $preview_done --wait-new 20000 \
        --click $add_second --wait-new 20000 --click $gallery --wait-mark 000000:300000 --wait-ms 300 \
        --click $second_file --wait-ms 300 --click $open_file --wait-new 50000 --click $preview_done --wait-new 20000 \
        $(shot photos-1280-light) \
        --click $title --type "Sunny garden room near UZ" --wait-ms 300 \
        --click $institution --wait-new 50000 --click $first_campus --wait-new 50000 \
        --click $city --wait-ms 300 --type "Gweru" --key Return --wait-ms 300 \
        --key Tab --type "8 Lobengula Street" --key Tab --key Tab --key space --wait-mark F2EFE9:595000$map_area $(shot map) \
        --drag 490,400,560,430,300 --wait-new 5000$map_area --click $use_location --wait-new 100000 $(shot pinned-1280-light) \
        --scroll $beside,5 --wait-new 20000 --click $rent --type "145.5" --scroll $beside,6 --wait-new 20000 \
        --click $wifi --click $solar --click $audience --wait-ms 300 --type "Mixed" --key Return --wait-ms 300 \
        --click $vacancy --wait-ms 300 --type "Either" --key Return --wait-ms 300 --scroll $beside,10 --wait-new 20000 \
        --click $date_row --wait-new 20000 --click $day --click $date_ok --wait-new 20000 $(shot filled-1280-light) \
        --click $submit --wait-new 100000 --wait-mark FAF8FD:20000$under_snack $(shot published-1280-light) \
        --click $first_card --wait-new 100000 $(shot page-1280-light) \
        --click $menu --wait-ms 300 --key Down --key Down --key Return --wait-new 100000 $(shot edit-1280-light) \
        --click $title --key End --type " with Wi-Fi" --scroll $beside,30 --wait-new 20000 \
        --click $submit --wait-new 100000 --wait-mark 615690:48000@0,650,1280,70 $(shot edited-1280-light) \
        --click $back --wait-new 100000 $(shot mine-after) \
        -- "$client") || { echo "$out"; prefs; cat "$work/backend.log"; exit 1; }
echo "$out"
check "the editor opened" "[ \"\$(changed e2e-stay-editor-new-1280-light)\" -gt 100000 ]"
check "the map page opened" "[ \"\$(changed e2e-stay-editor-map)\" -gt 100000 ]"
check "publishing went back to the list" "[ \"\$(changed e2e-stay-editor-published-1280-light)\" -gt 100000 ]"
check "the stay page opened" "[ \"\$(changed e2e-stay-editor-page-1280-light)\" -gt 100000 ]"
check "the edit page opened" "[ \"\$(changed e2e-stay-editor-edit-1280-light)\" -gt 100000 ]"
check "saving went back to the stay page" "[ \"\$(changed e2e-stay-editor-edited-1280-light)\" -gt 100000 ]"

# What the backend now holds for the landlord: the new stay first, edited, with both photos.
token=$(curl -s -H 'Content-Type: application/json' -d '{"identifier":"farai.homes","password":"sample-farai"}' \
          "$NESTOVA_API_ROOT/auth/login" | python3 -c 'import json,sys; print(json.load(sys.stdin)["accessToken"])')
mine=$(curl -s -H "Authorization: Bearer $token" "$NESTOVA_API_ROOT/accommodation/mine?page=1&limit=20")
first=$(printf '%s' "$mine" | python3 -c '
import json, sys
l = json.load(sys.stdin)["listings"][0]
print("|".join([l["title"], l["city"], str(l["monthlyPrice"]), str(len(l["images"])), ",".join(l["studentGenders"]),
                str(l.get("vacancyGender")), ",".join(l["amenities"]), str(l.get("latitude") is not None)]))')
echo "first of my stays: $first"
check "the new stay is first in my stays, edited, with both photos" \
  "[ \"\$first\" = 'Sunny garden room near UZ with Wi-Fi|Gweru|145.5|2|male,female|either|wifi,solar_backup|True' ]"

# Dark, in an 800 px window: the new stay, first in the list, loses its second photo and gets a
# longer title.
fresh_profile landlord-dark
printf '{ "campusIntroDone": true, "campusTermsAccepted": true, "app-theme": "dark" }\n' \
  >"$XDG_CONFIG_HOME/Nestova/Nestova/preferences.json"
narrow_stays="202,690" narrow_card="200,608" narrow_menu="774,31" narrow_second_remove="228,210"
narrow_title="400,360" narrow_beside="780,400" narrow_submit="400,676" narrow_list_place="714,616"
# shellcheck disable=SC2046,SC2086
out=$("$with_keyring" "$probe" --timeout-ms 150000 --screenshot "$shots/e2e-stay-editor-login-dark.png" \
        --type "farai.homes" --key Tab --type "sample-farai" $signed_in \
        --resize 800,720 --wait-ms 300 --click $narrow_stays --wait-new 100000 $(shot mine-800-dark) \
        --click $narrow_list_place --wait-new 100000 $(shot new-800-dark) --click $back --wait-new 100000 \
        --click $narrow_card --wait-new 100000 $(shot page-800-dark) \
        --click $narrow_menu --wait-ms 300 --key Down --key Down --key Return --wait-new 100000 $(shot edit-800-dark) \
        --click $narrow_second_remove --wait-new 5000@0,150,800,150 --click $narrow_title --key End --type " (renovated)" \
        --wait-ms 300 $(shot edit-changed-800-dark) \
        --scroll $narrow_beside,30 --wait-new 20000 $(shot edit-foot-800-dark) \
        --click $narrow_submit --wait-new 100000 --wait-mark CDBDFF:29000@0,650,800,70 $(shot edited-800-dark) \
        -- "$client") || { echo "$out"; prefs; cat "$work/backend.log"; exit 1; }
echo "$out"
check "the narrow dark stay page opened" "[ \"\$(changed e2e-stay-editor-page-800-dark)\" -gt 100000 ]"
check "the narrow dark editor opened" "[ \"\$(changed e2e-stay-editor-edit-800-dark)\" -gt 100000 ]"
check "saving went back to the stay page" "[ \"\$(changed e2e-stay-editor-edited-800-dark)\" -gt 100000 ]"
mine=$(curl -s -H "Authorization: Bearer $token" "$NESTOVA_API_ROOT/accommodation/mine?page=1&limit=20")
renovated=$(printf '%s' "$mine" | python3 -c '
import json, sys
for l in json.load(sys.stdin)["listings"]:
    if l["title"].endswith("(renovated)"):
        print(len(l["images"]))')
echo "photos of the renovated stay: ${renovated:-none}"
check "the stay was saved with the one photo kept" "[ \"\$renovated\" = 1 ]"
if [ "$fail" != 0 ]; then prefs; cat "$work/backend.log"; fi
exit "$fail"
