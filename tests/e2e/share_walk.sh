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
signed_in() { echo "--type $1 --key Tab --type $2 --key Return --wait-log $work/backend.log:authenticated --wait-ms 2000"; }

# Places in the 1280x720 window: the rail's Connect and Market rows; the market's "Saved" filter
# and its first item; the item page's share action; the sheet's search field and its first row's
# send button; the Connect hub's Chats tab and the first chat of the inbox; in the chat, the newest card's button, and (after
# that card) the public link two messages above it; the last chat of the inbox once scrolled.
connect="120,203" market="120,255" saved="420,311" first_item="388,520" share="1207,31"
sheet_search="640,375" send_first="904,442" chats="447,96" first_chat="600,277" last_chat="600,690"
newest_card="1116,598" public_link="240,122"

run() { "$with_keyring" "$probe" --timeout-ms 200000 "$@" -- "$client"; }
fresh_backend() { rm -f "$work/env"; start_backend "$backend"; }

fresh_backend
fresh_profile light
# shellcheck disable=SC2046,SC2086
out=$(run --screenshot "$shots/e2e-share-login.png" $(signed_in tendai sample-tendai) \
        --click $market --wait-ms 3000 --click $saved --wait-ms 3000 --click $first_item --wait-ms 3000 \
        --click $share --wait-ms 3000 --click $sheet_search --type tariro --wait-ms 2500 $(shot sheet) \
        --click $send_first --wait-ms 2500 $(shot queued) --key Escape --wait-ms 1500 \
        --click $connect --wait-ms 3000 --click $chats --wait-ms 2000 --click $first_chat --wait-ms 4000 $(shot light-1280) \
        --click $newest_card --wait-ms 3500 $(shot opened) --key Escape --wait-ms 2000 \
        --key Escape --wait-ms 2000 --click $first_chat --wait-ms 300 $(shot reopened) --wait-ms 3000 $(shot refreshed) \
        --click $public_link --wait-ms 4000 $(shot link) --key Escape --wait-ms 2000 \
        --scroll 700,400,-12 --wait-ms 2500 $(shot kinds-1) --scroll 700,400,-8 --wait-ms 2500 $(shot kinds-2) \
        --scroll 700,400,-8 --wait-ms 2500 $(shot kinds-3)) || { echo "$out"; cat "$work/backend.log"; exit 1; }
echo "$out"

# The dark theme, 1280 then 700 px wide: the sample chat (last in the inbox) and the link.
fresh_backend
fresh_profile dark
printf '{ "campusIntroDone": true, "campusTermsAccepted": true, "app-theme": "dark" }\n' \
  >"$XDG_CONFIG_HOME/Nestova/Nestova/preferences.json"
# shellcheck disable=SC2046,SC2086
dark=$(run --screenshot "$shots/e2e-share-dark-login.png" $(signed_in tendai sample-tendai) \
        --click $connect --wait-ms 3000 --click $chats --wait-ms 2000 --scroll 700,500,30 --wait-ms 1500 --click $last_chat --wait-ms 4000 \
        $(shot dark-1280) --scroll 700,400,-6 --wait-ms 2500 $(shot dark-1280-cards) \
        --resize 700,720 --wait-ms 2500 $(shot dark-700) --scroll 350,400,-6 --wait-ms 2500 $(shot dark-700-cards)) \
  || { echo "$dark"; cat "$work/backend.log"; exit 1; }
echo "$dark"

