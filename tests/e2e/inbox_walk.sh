#!/usr/bin/env bash
# The real client against the local sample backend on a private X server, through the inbox as a
# person would: a student signs in, opens the Connect tab, searches the chats, pins one, archives
# another and looks at the archived chats, then starts a new message to a user found by name,
# and the conversation opens and a text is sent (the backend's log shows it arriving). The
# Connect tab is then shot again in the dark theme, and both themes in a window 800 px wide.
# Starts past the first-run intro and terms.
# Screenshots of each step are kept in <screenshot dir>/e2e-inbox-*.png.
#   inbox_walk.sh <nestova> <nestova_sample_backend> <first_window_probe> <screenshot dir>
set -euo pipefail
client=$1 backend=$2 probe=$3 shots=$4
mkdir -p "$shots"
. "$(dirname "$0")/harness.sh"
start_world "$backend"
shot() { echo "--shot $shots/e2e-inbox-$1.png"; }
signed_in() { echo "--type $1 --key Tab --type $2 --key Return --wait-new 150000 --wait-log $work/backend.log:authenticated"; }

# Places in the 1280x720 window: the rail's Connect row and the hub's Chats tab; on the inbox, the
# search field, the options button of the second and fourth rows, the archive switch and the
# new-message button; the first result of the new-message search.
connect="120,203" chats="447,96" search="760,201" options2="1233,353" options4="1233,505"
archive="364,148" fab="1236,676" first_result="400,190" composer="600,678"
# In the 800x600 window, the bottom bar's Connect icon and the hub's Chats tab.
connect_narrow="333,570" chats_narrow="192,96"

# Each step waits for what the next one needs: the tab, page or menu that a click or key opens
# (enough pixels changed, beside the rail where the rail stays), the rows that a search, a pin, an
# archive or the archive switch changes (the first row's pin where its menu button was; the
# fourth row's name and text), the user found by the new-message search once its pause has run out
# (the name, or the verified badge, beside the avatar), the conversation's picture, and the text
# arriving at the backend.
log="$work/backend.log"
content="@255,0,1025,720" rows="@255,240,1025,480" found="@80,175,240,50"
tab="--click $connect --wait-new 100000$content --click $chats --wait-new 20000$content"
tab_narrow="--click $connect_narrow --wait-new 100000 --click $chats_narrow --wait-new 20000"
# The dark profile is used again at 800 px, where the client starts on a skeleton and may have
# signed in again on its own before the keys come, so that nothing changes after them: at 800 px
# the shell is awaited as the icons of its bottom bar (the theme's colour of unselected icons).
signed_in_narrow() { echo "--type $1 --key Tab --type $2 --key Return --wait-log $work/backend.log:authenticated --wait-mark $3:500@0,540,800,60"; }
client_args=()
run() { "$with_keyring" "$probe" --timeout-ms 150000 "$@" -- "$client" "${client_args[@]}"; }

fresh_profile light
# shellcheck disable=SC2046,SC2086
out=$(run --screenshot "$shots/e2e-inbox-login.png" $(signed_in tendai sample-tendai) \
        $tab $(shot light-1280) \
        --click $search --type ru --wait-new 20000$rows $(shot search) --key BackSpace --key BackSpace --wait-new 20000$rows \
        --click $options2 --wait-new 2000 --key Down --key Return --wait-new 50@1203,250,60,55 $(shot pinned) \
        --click $options4 --wait-new 2000 --key Down --key Down --key Return --wait-new 300@330,480,500,50 $(shot archived) \
        --click $archive --wait-new 5000$rows $(shot archive-view) --click $archive --wait-new 5000$rows \
        --click $fab --wait-new 100000 --type simba --wait-mark 17295C:80$found $(shot new-message) \
        --click $first_result --wait-new 100000 --wait-mark 74DC97:30000@12,300,300,360 $(shot conversation) \
        --click $composer --type "See you at the library" --key Return --wait-log "$log:message from tendai in" $(shot sent) \
        --key Escape --wait-new 100000 --key Escape --wait-new 100000 $(shot back-in-inbox)) || { echo "$out"; cat "$work/backend.log"; exit 1; }
echo "$out"

# The dark theme, at 1280 and at 800 px, and the light theme at 800 px.
fresh_profile dark
printf '{ "campusIntroDone": true, "campusTermsAccepted": true, "app-theme": "dark" }\n' \
  >"$XDG_CONFIG_HOME/Nestova/Nestova/preferences.json"
# shellcheck disable=SC2046,SC2086
dark=$(run --screenshot "$shots/e2e-inbox-dark-login.png" $(signed_in rudo.c sample-rudo) \
         $tab $(shot dark-1280) --click $fab --wait-new 100000 --type tendai --wait-mark 1685F8:60$found \
         $(shot dark-new-message)) || { echo "$dark"; exit 1; }
echo "$dark"
client_args=(-qwindowgeometry 800x600+10+10)
# shellcheck disable=SC2046,SC2086
narrow_dark=$(run --screenshot "$shots/e2e-inbox-dark-800-login.png" $(signed_in_narrow rudo.c sample-rudo B8AEC7) \
                $tab_narrow $(shot dark-800)) || { echo "$narrow_dark"; exit 1; }
echo "$narrow_dark"
fresh_profile narrow
# shellcheck disable=SC2046,SC2086
narrow=$(run --screenshot "$shots/e2e-inbox-light-800-login.png" $(signed_in_narrow tendai sample-tendai 68667C) \
           $tab_narrow $(shot light-800)) || { echo "$narrow"; exit 1; }
echo "$narrow"

value() { shot_value "$1" "$2\\.png" "$3"; }
area=$((1280 * 720 / 20))
check "the Connect tab shows the inbox" "[ \"\$(value \"\$out\" e2e-inbox-light-1280 changed_pixels)\" -gt $area ]"
check "searching narrows the list" "[ \"\$(value \"\$out\" e2e-inbox-search changed_pixels)\" -gt $((area / 4)) ]"
check "the new-message page opened" "[ \"\$(value \"\$out\" e2e-inbox-new-message changed_from_first)\" -gt $area ]"
check "the conversation opened" "[ \"\$(value \"\$out\" e2e-inbox-conversation changed_pixels)\" -gt $area ]"
check "the inbox is shown again after the conversation" "[ \"\$(value \"\$out\" e2e-inbox-back-in-inbox changed_pixels)\" -gt $area ]"
check "the text reached the backend" "grep -q 'message from tendai in' '$work/backend.log'"
check "the dark inbox shows" "[ \"\$(value \"\$dark\" e2e-inbox-dark-1280 changed_pixels)\" -gt $area ]"
check "the narrow inbox shows" "[ \"\$(value \"\$narrow\" e2e-inbox-light-800 changed_pixels)\" -gt $area ]"
if [ "$fail" != 0 ]; then cat "$work/backend.log"; fi
exit "$fail"
