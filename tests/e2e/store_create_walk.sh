#!/usr/bin/env bash
# The real client against the local sample backend on a private X server: the shop opens "My
# stores" from the Market tab's Stores section and creates a store with two photos from the
# gallery, name, description, address, town, category, weekly hours (Saturday opened too), two
# phone numbers, a campus and a pin on the free map; finds it in "My stores", opens its page
# (the owner's view with the store information unfolded) and finds it on the directory's map.
# Then a student, in the dark theme, searches the directory, opens the store and unfolds its
# information, at 1280 and at 700 px. The store then stands on the backend as created.
# Screenshots are kept in <screenshot dir>/e2e-store-create-*.png.
#   store_create_walk.sh <nestova> <nestova_sample_backend> <first_window_probe> <screenshot dir>
set -euo pipefail
client=$1 backend=$2 probe=$3 shots=$4
mkdir -p "$shots"
. "$(dirname "$0")/harness.sh"
start_world "$backend"
shot() { echo "--shot $shots/e2e-store-create-$1.png"; }
changed() { shot_value "$out" "$1\\.png" changed_pixels; }

fresh_profile shop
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
png(sys.argv[1] + '/shelves.png', (21, 120, 60), (144, 240, 190))
png(sys.argv[1] + '/shopfront.png', (192, 80, 21), (249, 202, 144))
PY

# Places in the 1280 × 720 window: the rail's Market row, the "Stores" chip, "My stores" and
# "Create store"; in the form (centred, 720 wide), "Add photos" (lower once a photo is in), the
# source sheet's "Choose from gallery" (the file dialog takes the typed file name), the review's
# "Done"; name and description. After five wheel notches the address, town, category and the
# hours switch; after five more Saturday's drop-down; after five more the first phone, "Add phone
# number" and the second phone; after five more the campus and "Choose on map". The map page
# gives up on the current location after about 20 s; a drag moves the pin and "Use this
# location" confirms it; "Save store" lies under the pinned location. Back in "My stores" the
# new store is the second card; its page has the "Store information" header under the
# description. Two steps back lead to the directory: its search field and the map switch.
market="120,255" stores_chip="390,48" mine="1083,116" create="953,116" add_photos="343,208"
add_more="343,322" gallery="440,675" review_done="1240,28" name="634,490" about="634,630"
address="634,273" town="634,389" category="634,486" hours_switch="975,629" saturday="665,686"
phone1="634,496" add_phone="357,548" phone2="609,583" campus="634,313" choose_on_map="634,446"
use_location="1130,244" save="634,569" second_card="640,380" info="635,530" back="27,31"
search="760,201" map_switch="1090,264"
# Each step waits for what the next one needs: the page that a click opens (enough pixels of the
# content beside the rail changed), the map's land once the page has given up on the current
# location, the form's background filling the window again after it widened. The search runs
# once the typing pauses, so the list is watched from before the typing; Return searches again.
# The file dialog, a window of its own, shows from outside only as a black square: its file's name
# is typed once that has come (the name is taken whether or not the folder is listed yet).
dialog="--wait-mark 000000:300000"
content="@255,0,1025,720" page="@0,64,1280,656" list="@399,290,728,430" map_area="@0,64,980,640"
signed_in="--key Return --wait-new 200000 --wait-log $work/backend.log:authenticated"
# shellcheck disable=SC2046,SC2086
out=$("$with_keyring" "$probe" --timeout-ms 240000 --screenshot "$shots/e2e-store-create-login.png" \
        --type "campusmart" --key Tab --type "sample-tatenda" $signed_in \
        --click $market --wait-new 100000$content --click $stores_chip --wait-new 50000$content $(shot directory-1280-light) \
        --click $mine --wait-new 50000$page --click $create --wait-new 50000$page $(shot empty-1280-light) \
        --click $add_photos --wait-new 20000 --click $gallery $dialog \
        --type "shelves.png" --key Return --wait-new 50000 --click $review_done --wait-new 20000 \
        --click $add_more --wait-new 20000 --click $gallery $dialog \
        --type "shopfront.png" --key Return --wait-new 50000 --click $review_done --wait-new 20000 \
        --click $name --type "Hostel Corner Shop" \
        --click $about --type "Fresh bread, fruit and airtime by the hostels." $(shot photos-1280-light) \
        --scroll 1100,400,5 --wait-new 20000 \
        --click $address --type "14 Hostel Road, Mount Pleasant" \
        --click $town --wait-ms 300 --type "Har" --key Return --wait-ms 300 \
        --click $category --wait-ms 300 --type "Gr" --key Return --wait-ms 300 \
        --click $hours_switch --wait-ms 300 $(shot details-1280-light) \
        --scroll 1100,400,5 --wait-new 20000 \
        --click $saturday --wait-ms 300 --type "Op" --key Return --wait-ms 300 $(shot hours-1280-light) \
        --scroll 1100,400,5 --wait-new 20000 \
        --click $phone1 --type "+263 77 555 0101" --click $add_phone --wait-ms 300 \
        --click $phone2 --type "024 270 0199" $(shot phones-1280-light) \
        --scroll 1100,400,5 --wait-new 20000 \
        --click $campus --wait-ms 300 --type "University of Zim" --key Return --wait-ms 300 \
        --click $choose_on_map --wait-mark F2EFE9:300000$map_area \
        --drag 490,400,560,430,300 --wait-new 5000$map_area $(shot map-1280-light) \
        --click $use_location --wait-new 100000 $(shot pinned-1280-light) \
        --resize 700,720 --wait-ms 300 $(shot pinned-700-light) \
        --resize 1280,720 --wait-mark EEEAF6:50000@700,64,580,600 \
        --click $save --wait-new 100000 $(shot mine-1280-light) \
        --click $second_card --wait-new 100000 --click $info --wait-new 5000 $(shot owner-1280-light) \
        --scroll 1100,400,5 --wait-new 20000 $(shot owner-info-1280-light) \
        --click $back --wait-new 100000 --click $back --wait-new 100000 \
        --click $search --type "Hostel" --wait-new 20000$list --key Return --wait-ms 300 \
        --click $map_switch --wait-mark F2EFE9:100000@399,379,728,341 $(shot map-found-1280-light) \
        -- "$client") || { echo "$out"; prefs; cat "$work/backend.log"; exit 1; }
echo "$out"
check "the directory showed" "[ \"\$(changed e2e-store-create-directory-1280-light)\" -gt 100000 ]"
check "the editor opened" "[ \"\$(changed e2e-store-create-empty-1280-light)\" -gt 100000 ]"
check "the map page opened" "[ \"\$(changed e2e-store-create-map-1280-light)\" -gt 100000 ]"
check "saving went back to the shop's stores" "[ \"\$(changed e2e-store-create-mine-1280-light)\" -gt 100000 ]"
check "the store page opened" "[ \"\$(changed e2e-store-create-owner-1280-light)\" -gt 100000 ]"
check "the map showed the search" "[ \"\$(changed e2e-store-create-map-found-1280-light)\" -gt 50000 ]"

# The store as the backend keeps it, found by the directory's search.
store=$(curl -s "$NESTOVA_API_ROOT/marketplace/stores?search=Hostel&page=1&limit=10" \
          -H "Authorization: Bearer $(curl -s -H 'Content-Type: application/json' \
                -d '{"identifier":"campusmart","password":"sample-tatenda"}' "$NESTOVA_API_ROOT/auth/login" \
                | python3 -c 'import json,sys; print(json.load(sys.stdin)["accessToken"])')" \
          | python3 -c '
import json, sys
s = json.load(sys.stdin)["stores"][0]
print("|".join([s["name"], s["category"], s["city"], str(s.get("institutionId")), str(len(s["photoIds"])),
                ",".join(s["phones"]), s["openingHours"], "pinned" if s["latitude"] and s["longitude"] else "no pin"]))')
echo "stored: $store"
week="Mon: 08:00–17:00; Tue: 08:00–17:00; Wed: 08:00–17:00; Thu: 08:00–17:00; Fri: 08:00–17:00; Sat: 08:00–17:00; Sun: Closed"
check "the store was created as entered" \
  "[ \"\$store\" = \"Hostel Corner Shop|groceries|Harare|uz|2|+263 77 555 0101,024 270 0199|$week|pinned\" ]"

# The student, dark: the same section, its filter sheet (closed again with Escape), the search,
# the first card; the page's header, then the unfolded store information, at 1280 and at 700 px.
fresh_profile student
printf '{ "campusIntroDone": true, "campusTermsAccepted": true, "app-theme": "dark" }\n' \
  >"$XDG_CONFIG_HOME/Nestova/Nestova/preferences.json"
first_card="760,400" filters="459,264"
# shellcheck disable=SC2046,SC2086
out=$("$with_keyring" "$probe" --timeout-ms 120000 --screenshot "$shots/e2e-store-create-student-login.png" \
        --type "tendai" --key Tab --type "sample-tendai" $signed_in \
        --click $market --wait-new 100000$content --click $stores_chip --wait-new 50000$content \
        --click $filters --wait-new 50000 $(shot filters-1280-dark) --key Escape --wait-new 50000 \
        --click $search --type "Hostel" --wait-new 20000$list --key Return --wait-ms 300 $(shot found-1280-dark) \
        --click $first_card --wait-new 100000 $(shot visitor-1280-dark) \
        --click $info --wait-new 5000 --scroll 1100,400,5 --wait-new 20000 $(shot visitor-info-1280-dark) \
        --resize 700,720 --wait-ms 300 $(shot visitor-info-700-dark) \
        -- "$client") || { echo "$out"; prefs; cat "$work/backend.log"; exit 1; }
echo "$out"
check "the filter sheet opened" "[ \"\$(changed e2e-store-create-filters-1280-dark)\" -gt 50000 ]"
check "the student found the store" "[ \"\$(changed e2e-store-create-found-1280-dark)\" -gt 50000 ]"
check "the student opened the store" "[ \"\$(changed e2e-store-create-visitor-1280-dark)\" -gt 100000 ]"
check "the store information unfolded" "[ \"\$(changed e2e-store-create-visitor-info-1280-dark)\" -gt 50000 ]"
if [ "$fail" != 0 ]; then prefs; cat "$work/backend.log"; fi
exit "$fail"
