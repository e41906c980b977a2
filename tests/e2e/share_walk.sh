#!/usr/bin/env bash
# The real client against the local sample backend on a private X server: a student shares a
# saved item with a person from the item page's share sheet, finds its card at the foot of that
# chat, opens the item from the card, goes back to the inbox and opens the chat again (the cards
# show their kept copies and refresh them), opens the store's public link from a message, and
# looks at the cards of every kind the sample chat shares (a gone stay among them). The chat and
# the link are shot again in the dark theme, 1280 and 700 px wide.
# Screenshots of each step are kept in <screenshot dir>/e2e-share-*.png.
#   share_walk.sh <nestova> <nestova_sample_backend> <first_window_probe> <screenshot dir>
set -euo pipefail
client=$1 backend=$2 probe=$3 shots=$4
mkdir -p "$shots"
. "$(dirname "$0")/harness.sh"
start_display
export QT_QPA_PLATFORM=xcb NESTOVA_REDUCED_MOTION=1
shot() { echo "--shot $shots/e2e-share-$1.png"; }
signed_in() { echo "--type $1 --key Tab --type $2 --key Return --wait-new 150000 --wait-log $work/backend.log:authenticated"; }

# Places in the 1280x720 window: the rail's Connect and Market rows; the market's "Saved" filter
# and its first item; the item page's share action; the sheet's search field and its first row's
# send button; the Connect hub's Chats tab and the first chat of the inbox; in the chat, the newest card's button, and (after
# that card) the public link two messages above it; the last chat of the inbox once scrolled.
connect="120,203" market="120,255" saved="420,311" first_item="388,520" share="1207,31"
sheet_search="640,375" send_first="904,442" chats="447,96" first_chat="600,277" last_chat="600,690"
newest_card="1116,598" public_link="240,122"
# Each step waits for what the next one needs: the page, sheet or chat that a click or key opens
# or closes (enough pixels of the window, or of the content beside the rail, changed), the chat's
# own purple bubbles once its messages have loaded, the sheet's list once the search has answered,
# the backend's line for the shared message, the newest card's button once the reopened chat has
# drawn its kept copy, and a scrolled list moving. The screen then settles
# only once the client and the backend have finished answering (the cards' previews refreshed).
content="@255,0,1025,720" sheet_list="@321,410,638,300" loaded="--wait-mark 4F3E94:10000"
newest_button="@960,480,320,180"
log="$work/backend.log"

run() { "$with_keyring" "$probe" --timeout-ms 200000 "$@" -- "$client"; }
fresh_backend() { rm -f "$work/env"; start_backend "$backend"; }

fresh_backend
fresh_profile light
# shellcheck disable=SC2046,SC2086
out=$(run --screenshot "$shots/e2e-share-login.png" $(signed_in tendai sample-tendai) \
        --click $market --wait-new 100000$content --click $saved --wait-new 20000$content --click $first_item --wait-new 100000 \
        --click $share --wait-new 100000 --click $sheet_search --type tariro --wait-new 5000$sheet_list $(shot sheet) \
        --click $send_first --wait-log "$log:message from tendai in" $(shot queued) --key Escape --wait-new 100000 \
        --click $connect --wait-new 100000$content --click $chats --wait-new 20000$content \
        --click $first_chat --wait-new 300000 $loaded $(shot light-1280) \
        --click $newest_card --wait-new 100000 $(shot opened) --key Escape --wait-new 100000 \
        --key Escape --wait-new 100000 --click $first_chat --wait-mark 615690:8000$newest_button $(shot reopened) $(shot refreshed) \
        --click $public_link --wait-new 100000 $(shot link) --key Escape --wait-new 100000 \
        --scroll 700,400,-12 --wait-new 50000 $(shot kinds-1) --scroll 700,400,-8 --wait-new 50000 $(shot kinds-2) \
        --scroll 700,400,-8 --wait-new 50000 $(shot kinds-3)) || { echo "$out"; cat "$work/backend.log"; exit 1; }
echo "$out"

# The dark theme, 1280 then 700 px wide: the sample chat (last in the inbox) and the link.
fresh_backend
fresh_profile dark
printf '{ "campusIntroDone": true, "campusTermsAccepted": true, "app-theme": "dark" }\n' \
  >"$XDG_CONFIG_HOME/Nestova/Nestova/preferences.json"
# shellcheck disable=SC2046,SC2086
dark=$(run --screenshot "$shots/e2e-share-dark-login.png" $(signed_in tendai sample-tendai) \
        --click $connect --wait-new 100000$content --click $chats --wait-new 20000$content --scroll 700,500,30 --wait-new 20000$content \
        --click $last_chat --wait-new 300000 $loaded \
        $(shot dark-1280) --scroll 700,400,-6 --wait-new 50000 $(shot dark-1280-cards) \
        --resize 700,720 --wait-ms 300 $(shot dark-700) --scroll 350,400,-6 --wait-new 50000 $(shot dark-700-cards)) \
  || { echo "$dark"; cat "$work/backend.log"; exit 1; }
echo "$dark"

