#!/usr/bin/env bash
# The real client against the local sample backend on a private X server: a seller with many
# stores sells a product from the Market tab (a photo from the gallery, category, subcategory,
# stock, price, condition, town, one of the stores and its location, a description), finds it
# under "My items", opens it and edits its title; then, dark and narrow, opens the empty form and
# publishes it to see every message. The listing then stands on the backend as edited, with its
# photo and store. Screenshots are kept in <screenshot dir>/e2e-editor-*.png.
#   market_editor_walk.sh <nestova> <nestova_sample_backend> <first_window_probe> <screenshot dir>
set -euo pipefail
client=$1 backend=$2 probe=$3 shots=$4
mkdir -p "$shots"
. "$(dirname "$0")/harness.sh"
start_world "$backend"
shot() { echo "--shot $shots/e2e-editor-$1.png"; }
changed() { shot_value "$out" "$1\\.png" changed_pixels; }

fresh_profile seller
# A photo to pick, where the file dialog opens: the user's pictures folder.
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
png(sys.argv[1] + '/charger.png', (21, 101, 192), (144, 202, 249))
PY

# Places in the 1280 × 720 window: the rail's Market row and the "Sell an item" button; in the
# form (centred, 680 wide), the add tile, the source sheet's "Choose from gallery", the file
# dialog's first file and "Open", the review's "Done"; title, category and subcategory; after five
# wheel notches stock, price and condition; after five more the town, the store drop-down and
# "Use store location"; at the end of the form "About" and the publish button. Drop-downs are
# chosen by typing the start of an entry. Then "My items", the first card, the page's menu and
# its first entry ("Edit item").
market="120,255" sell="${SELL:-1190,676}" add_tile="${ADD_TILE:-350,238}" gallery="${GALLERY:-390,684}"
first_file="${FIRST_FILE:-521,225}" open_file="${OPEN_FILE:-964,601}" review_done="${REVIEW_DONE:-1240,28}"
title="634,443" category="634,538" subcategory="634,637" stock="634,311" price="461,541" condition="807,543"
town="634,272" store="634,609" store_location="363,558" about="634,540" publish="634,672"
mine="532,311" first_card="388,515" menu="1253,31" edit_entry="1256,70"
# Each step waits for what the next one needs: the page, sheet, drop-down or menu that a click
# opens (enough pixels of the window, or of the content beside the rail, changed), the form moved
# by the wheel; a short settle where a choice closes a drop-down. The file dialog, a window of its
# own, shows from outside only as a black square (a busy machine takes seconds to bring it up); it
# lists the folder a while after it came, which cannot be seen at all: there a pause stays,
# counted from the square's coming.
content="@255,0,1025,720"
signed_in="--key Return --wait-new 150000 --wait-log $work/backend.log:authenticated"
choose() { echo "--click $1 --wait-new 3000 --type $2 --key Return --wait-ms 300"; }
# shellcheck disable=SC2046,SC2086
out=$("$with_keyring" "$probe" --timeout-ms 200000 --screenshot "$shots/e2e-editor-login.png" \
        --type "kudzai.fixit" --key Tab --type "sample-kudzai" $signed_in \
        --click $market --wait-new 100000$content --click $sell --wait-new 100000 $(shot empty-1280-light) \
        --click $add_tile --wait-new 20000 --click $gallery --wait-mark 000000:300000 --wait-ms 2000 \
        --click $first_file --wait-ms 300 --click $open_file --wait-new 50000 --click $review_done --wait-new 20000 \
        --click $title --type "Fast USB-C charger" \
        $(choose $category Elec) $(choose $subcategory Ch) $(shot details) \
        --scroll 634,400,5 --wait-new 20000 \
        --click $stock --key End --key BackSpace --type "12" --click $price --type "12.50" \
        $(choose $condition N) \
        --scroll 634,400,5 --wait-new 20000 \
        $(choose $town Har) $(choose $store F) \
        --click $store_location --wait-new 5000 $(shot location) \
        --scroll 634,300,6 --wait-new 20000 \
        --click $about --type "Genuine charger with a 1 m cable." $(shot filled) \
        --click $publish --wait-new 100000 $(shot published) \
        --click $mine --wait-new 50000$content $(shot mine) \
        --click $first_card --wait-new 100000 \
        --click $menu --wait-new 2000 --click $edit_entry --wait-new 100000 $(shot edit) \
        --click $title --key End --type " 25 W" \
        --scroll 634,300,25 --wait-new 20000 $(shot edit-end) \
        --click $publish --wait-new 100000 $(shot saved) \
        -- "$client") || { echo "$out"; prefs; cat "$work/backend.log"; exit 1; }
echo "$out"

# The seller's newest listing, as the backend keeps it.
token=$(curl -s -H 'Content-Type: application/json' -d '{"identifier":"kudzai.fixit","password":"sample-kudzai"}' \
          "$NESTOVA_API_ROOT/auth/login" | python3 -c 'import json,sys; print(json.load(sys.stdin)["accessToken"])')
newest=$(curl -s -H "Authorization: Bearer $token" "$NESTOVA_API_ROOT/marketplace?mode=mine&sort=newest&limit=1" \
           | python3 -c 'import json,sys; i=json.load(sys.stdin)["items"][0]; print("%s|%d|%s|%s|%s|%s" % (i["title"], len(i.get("images",[])), "store" if i.get("storeId") else "none", i.get("stockQuantity"), i.get("condition"), i.get("latitude")))')
echo "newest listing: $newest"
check "Sell an item opened the editor" "[ \"\$(changed e2e-editor-empty-1280-light)\" -gt 100000 ]"
check "publishing closed the editor" "[ \"\$(changed e2e-editor-published)\" -gt 100000 ]"
check "the edit form opened" "[ \"\$(changed e2e-editor-edit)\" -gt 100000 ]"
check "the listing stands as edited with its photo, store, stock, condition and pin" \
  "[ \"\$newest\" = 'Fast USB-C charger 25 W|1|store|12|new|-17.79' ]"

# Dark and narrow: the empty form, published at once, shows its messages.
fresh_profile dark
printf '{ "campusIntroDone": true, "campusTermsAccepted": true, "app-theme": "dark" }\n' \
  >"$XDG_CONFIG_HOME/Nestova/Nestova/preferences.json"
# shellcheck disable=SC2046,SC2086
out=$("$with_keyring" "$probe" --timeout-ms 150000 --screenshot "$shots/e2e-editor-login-dark.png" \
        --type "kudzai.fixit" --key Tab --type "sample-kudzai" $signed_in \
        --click $market --wait-new 100000$content --click $sell --wait-new 100000 \
        --resize 460,720 --wait-ms 300 $(shot empty-460-dark) \
        --scroll 230,400,40 --wait-new 20000 $(shot end-460-dark) \
        --click 230,672 --wait-new 50000 $(shot errors-460-dark) \
        -- "$client") || { echo "$out"; prefs; cat "$work/backend.log"; exit 1; }
echo "$out"
check "the dark narrow editor showed" "[ \"\$(changed e2e-editor-empty-460-dark)\" -gt 50000 ]"
check "publishing the empty form revealed the photos" "[ \"\$(changed e2e-editor-errors-460-dark)\" -gt 50000 ]"
if [ "$fail" != 0 ]; then prefs; cat "$work/backend.log"; fi
exit "$fail"
