#!/usr/bin/env bash
# The real client against the local sample backend on a private X server, through Settings as a
# person would: a student signs in, opens Settings from the Profile tab, chooses the "Dark" theme
# in the theme sheet, changes the username on "Personal details" (the backend's log shows the new
# name arriving), and signs out from Settings onto the sign-in page. A landlord then signs in on
# that page, opens Settings in the dark theme and chooses "Light" again. Starts past the first-run
# intro and terms, with a Secret Service of its own.
# Screenshots of each step are kept in <screenshot dir>/e2e-settings-*.png: Settings of both
# accounts in light and dark among them.
#   settings_walk.sh <nestova> <nestova_sample_backend> <first_window_probe> <screenshot dir>
set -euo pipefail
client=$1 backend=$2 probe=$3 shots=$4
mkdir -p "$shots"
. "$(dirname "$0")/harness.sh"
start_world "$backend"
shot() { echo "--shot $shots/e2e-settings-$1.png"; }

# Places in the 1280x720 window. The Profile row is the rail's sixth; the Settings button is the
# Profile page's last app-bar action. Settings, from its top: "Personal details" is the first
# row; five wheel notches down bring "Theme" to THEME_Y; thirty reach the end of the list, where
# "Sign out" is. The theme sheet lists "Light" and "Dark" first; "Personal details" holds the
# username field and "Save changes".
profile="120,366" settings="1253,31" details="640,415" theme="640,583"
light="640,312" dark="640,370" username="640,325" save="640,611" sign_out="635,463" confirm="759,403"
# Each step waits for what the next one needs: the page, sheet or dialog that a click, key or
# wheel brings (enough pixels of the window, or of the content beside the rail, changed), a new
# theme over a quarter of the window, the new username reaching the backend once Personal details
# has closed, and the shell's live socket signed in as the account that just signed in. The
# screen then settles only once the client and the backend are idle.
log="$work/backend.log"
content="@255,0,1025,720"
open_settings="--click $profile --wait-new 100000$content --click $settings --wait-new 100000"
# `signed_in USERNAME PASSWORD`: the sign-in page takes the keyboard at its first field.
signed_in() { echo "--type $1 --key Tab --type $2 --key Return --wait-new 150000 --wait-log $log:authenticated,as,$1"; }
# Dark background of the "Dark" theme's pages.
dark_page=15131C

fresh_profile profile
# A new theme repaints most of the window (a pressed row, far less).
theme_change=$((1280 * 720 / 4))

# shellcheck disable=SC2046,SC2086
out=$("$with_keyring" "$probe" --timeout-ms 150000 --count-colour "$dark_page" --screenshot "$shots/e2e-settings-login.png" \
        $(signed_in tendai sample-tendai) $open_settings $(shot student-light) \
        --scroll 760,400,5 --wait-new 50000 --click $theme --wait-new 100000 $(shot theme-sheet) \
        --click $dark --wait-new $theme_change $(shot theme-dark) \
        --key Escape --wait-new 100000 --scroll 760,400,-10 --wait-new 50000 $(shot student-dark) \
        --click $details --wait-new 100000 $(shot details) \
        --click $username --key End --key BackSpace --key BackSpace --key BackSpace --key BackSpace \
        --key BackSpace --key BackSpace --type "tendai.m" $(shot details-typed) \
        --click $save --wait-new 100000 --wait-log "$log:saved: username tendai.m" $(shot details-saved) \
        --scroll 760,400,30 --wait-new 50000 --click $sign_out --wait-new 100000 $(shot sign-out-question) \
        --click $confirm --wait-new 100000 $(shot signed-out) \
        $(signed_in farai.homes sample-farai) $open_settings $(shot landlord-dark) \
        --scroll 760,400,5 --wait-new 50000 $(shot landlord-dark-business) \
        --click $theme --wait-new 100000 $(shot landlord-theme-sheet) \
        --click $light --wait-new $theme_change --key Escape --wait-new 100000 \
        $(shot landlord-light-business) --scroll 760,400,-10 --wait-new 50000 $(shot landlord-light) \
        -- "$client") || { echo "$out"; prefs; cat "$work/backend.log"; exit 1; }
echo "$out"

value() { shot_value "$out" "$1\\.png" "$2"; }
dark() { [ "$(value "$1" colour_pixels)" -gt 300000 ]; }
light() { [ "$(value "$1" colour_pixels)" -lt 1000 ]; }
area=$((1280 * 720 / 20))
check "Settings opened from the Profile tab" "[ \"\$(value e2e-settings-student-light changed_pixels)\" -gt $area ]"
check "the student's Settings start light" "light e2e-settings-student-light"
check "choosing Dark changes the app while the sheet stays open" "[ \"\$(value e2e-settings-theme-dark changed_pixels)\" -gt $area ]"
check "the student's Settings are dark" "dark e2e-settings-student-dark"
check "the new username reached the backend" "grep -q 'saved: username tendai.m\$' '$work/backend.log'"
check "saving closed Personal details" "[ \"\$(value e2e-settings-details-saved changed_pixels)\" -gt $area ]"
check "signing out from Settings left the shell" "[ \"\$(value e2e-settings-signed-out changed_pixels)\" -gt $area ]"
check "the landlord signed in afterwards" "grep -q 'authenticated as farai.homes' '$work/backend.log'"
check "the landlord's Settings open dark" "dark e2e-settings-landlord-dark"
check "choosing Light brings the light pages back" "light e2e-settings-landlord-light"
check "the choice of theme is kept" "prefs | grep -q '\"app-theme\": \"light\"'"
if [ "$fail" != 0 ]; then prefs; cat "$work/backend.log"; fi
exit "$fail"
