#!/usr/bin/env bash
# The real client against the local sample backend on a private X server: the sample account
# that is not set up yet signs in, completes its profile setup, reaches the shell, whose live
# socket authenticates (the backend's log says so), signs out from the profile tab and lands on
# the sign-in page. Starts past the first-run intro and terms, with a Secret Service of its own.
# Screenshots of each step are kept in <screenshot dir>/e2e-shell-*.png.
#   setup_and_shell.sh <nestova> <nestova_sample_backend> <first_window_probe> <screenshot dir>
set -euo pipefail
client=$1 backend=$2 probe=$3 shots=$4
mkdir -p "$shots"
. "$(dirname "$0")/harness.sh"
start_world "$backend"
fresh_profile profile
shot() { echo "--shot $shots/e2e-shell-$1.png"; }

# Sign in; the setup page takes the keyboard at "Account type": Down chooses Student, Tab moves to
# the institution, Space opens the institution list (a page of its own: its search field and
# first row are clicked), Tab leaves the institution and Return saves. The shell then shows; its Profile row (the rail's sixth)
# and the profile's Settings (the app bar's last action) are clicked; thirty wheel notches reach
# "Sign out" at the end of the settings, which is confirmed.
# Each step waits for what the next one needs: the page, list or dialog that a key, click or wheel
# brings (enough pixels of the window, or of the list below the search field, or of the content
# beside the rail, changed), and the shell's live socket signed in as the new account. The screen
# then settles only once the client and the backend are idle.
log="$work/backend.log"
content="@255,0,1025,720" list="@0,140,1280,580"
# shellcheck disable=SC2046,SC2086
out=$("$with_keyring" "$probe" --timeout-ms 120000 --screenshot "$shots/e2e-shell-login.png" \
        --type "nomsa.k" --key Tab --type "sample-nomsa" --key Return --wait-new 150000 $(shot setup) \
        --key Down --key Tab --key space --wait-new 150000 $(shot institutions) \
        --click 640,100 --type "Harare Institute" --wait-new 5000$list --click 120,160 --wait-new 150000 $(shot setup-chosen) \
        --key Tab --key Return --wait-new 150000 --wait-log "$log:authenticated as nomsa.k" $(shot home) \
        --click 120,"${PROFILE_ROW_Y:-366}" --wait-new 100000$content $(shot profile) \
        --click 1253,31 --wait-new 100000 --scroll 760,400,30 --wait-new 50000 \
        --click 635,"${SIGN_OUT_Y:-463}" --wait-new 100000 --click 759,403 --wait-new 100000 $(shot signed-out) \
        -- "$client") || { echo "$out"; prefs; cat "$work/backend.log"; exit 1; }
echo "$out"

check "the live socket authenticated as the new account" "grep -q 'authenticated as nomsa.k' '$work/backend.log'"
check "signing out cleared the session" "! prefs | grep -q '\"userId\"'"
check "the intro and terms stay done" "prefs | grep -q '\"campusTermsAccepted\": true'"
changed() { shot_value "$out" "$1" changed_pixels; }
check "setup gave way to the shell" "[ \"\$(changed e2e-shell-home)\" -gt 50000 ]"
check "signing out left the shell" "[ \"\$(changed e2e-shell-signed-out)\" -gt 50000 ]"
if [ "$fail" != 0 ]; then prefs; cat "$work/backend.log"; fi
exit "$fail"
