#!/usr/bin/env bash
# The real client against the local sample backend on a private X server, driven by the keyboard
# as a person would: a first run registers a new student account and lands signed in; a second
# run, on a fresh profile, signs in with a sample account. Both start past the first-run intro
# and terms. Each run has a Secret Service of its own (a private D-Bus session with a throwaway
# keyring), so that no session of the first run is found by the second.
# Screenshots of each step are kept in <screenshot dir>/e2e-signin-*.png.
#   sign_in.sh <nestova> <nestova_sample_backend> <first_window_probe> <screenshot dir>
set -euo pipefail
client=$1 backend=$2 probe=$3 shots=$4
mkdir -p "$shots"
. "$(dirname "$0")/harness.sh"
# One backend for both runs.
start_world "$backend"

shot() { echo "--shot $shots/e2e-signin-$1.png"; }

# Run 1: "New here? Create an account" is five tabs after the identifier field, where the
# keyboard starts. Each step's first input takes the keyboard; Return continues from a field.
# The institution list is a full page of its own: its search field and first row are clicked.
# Each step waits for what the next one needs: the page or step that a key or click brings (enough
# pixels of the window changed), the ticks of the username, e-mail and phone found available, the
# institutions narrowed to the search, the backend's line for the new user's live connection and
# then the first post of the feed (the caption over its picture).
log="$work/backend.log"
feed="--wait-mark EDF6E1:1500@455,590,615,40"
fresh_profile register
# shellcheck disable=SC2046,SC2086
out=$("$with_keyring" "$probe" --timeout-ms 120000 --screenshot "$shots/e2e-signin-login.png" \
        --key Tab --key Tab --key Tab --key Tab --key Tab --key space --wait-new 100000 \
        --type "Rufaro E2E Moyo" --key Tab --type "Rufaro.E2E" --key Tab --type "rufaro.e2e@example.com" \
        --key Tab --type "+263 77 555 0199" --wait-mark 615690:300@728,455,22,265 $(shot register-details) \
        --key Return --wait-new 50000 $(shot register-campus) \
        --key Tab --key space --wait-new 300000 $(shot register-institutions) \
        --click 640,100 --type "Harare Institute" --wait-new 10000@0,140,1280,580 --click 120,160 \
        --wait-new 100000 $(shot register-campus-chosen) \
        --key Tab --key Return --wait-new 50000 $(shot register-password) \
        --type "e2e-pass" --key Tab --type "e2e-pass" --key Return --wait-new 50000 $(shot register-review) \
        --key Return --wait-new 300000 --wait-log "$log:authenticated,as,Rufaro.E2E" $feed $(shot register-signed-in) \
        -- "$client") || { echo "$out"; prefs; exit 1; }
echo "$out"
check "the registration stored the new user's session" "prefs | grep -q '\"username\": \"Rufaro.E2E\"'"
check "the new user's id is stored" "prefs | grep -q '\"userId\": \"[^\"]'"
check "the new user's name is stored" "prefs | grep -q '\"displayName\": \"Rufaro E2E Moyo\"'"

# Run 2: a fresh profile signs in with a sample account.
fresh_profile sign-in
# shellcheck disable=SC2086
out=$("$with_keyring" "$probe" --timeout-ms 60000 --screenshot "$shots/e2e-signin-login-again.png" \
        --type "tendai" --key Tab --type "sample-tendai" $(shot sample-typed) --key Return --wait-new 150000 \
        --wait-log "$log:authenticated,as,tendai" $feed $(shot sample-signed-in) -- "$client") || { echo "$out"; prefs; exit 1; }
echo "$out"
check "the sample account's session is stored" "prefs | grep -q '\"username\": \"tendai\"'"
check "the sample account's name is stored" "prefs | grep -q '\"displayName\": \"Tendai Moyo\"'"
# Signing in changes the window: the sign-in page gives way to the signed-in app.
changed=$(shot_value "$out" sample-signed-in changed_pixels)
check "the window left the sign-in page" "[ \"${changed:-0}\" -gt 50000 ]"
if [ "$fail" != 0 ]; then prefs; cat "$work/backend.log"; fi
exit "$fail"
