#!/usr/bin/env bash
# The real client against the local sample backend on a private X server: the sample account
# that is not set up yet signs in, completes its profile setup, reaches the shell, whose live
# socket authenticates (the backend's log says so), signs out from the profile tab and lands on
# the sign-in page. Starts past the first-run intro and terms, with a Secret Service of its own.
# Screenshots of each step are kept in <screenshot dir>/e2e-shell-*.png.
#   setup_and_shell.sh <nestova> <nestova_sample_backend> <first_window_probe> <screenshot dir>
set -euo pipefail
client=$1 backend=$2 probe=$3 shots=$4
with_keyring="$(cd "$(dirname "$0")/../.." && pwd)/scripts/with-keyring"
mkdir -p "$shots"

work=$(mktemp -d)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

coproc XVFB { exec Xvfb -displayfd 1 -screen 0 1400x900x24 -nolisten tcp 2>"$work/xvfb.log"; }
pids+=("$XVFB_PID")
if ! read -r -t 30 display <&"${XVFB[0]}"; then
  echo "Xvfb did not start:"; cat "$work/xvfb.log"; exit 1
fi
export DISPLAY=":$display"

"$backend" --quiet --env-file "$work/env" 2>"$work/backend.log" &
pids+=("$!")
for _ in $(seq 300); do
  [ -s "$work/env" ] && break
  kill -0 "${pids[-1]}" 2>/dev/null || { echo "the sample backend ended"; cat "$work/backend.log"; exit 1; }
  sleep 0.1
done
[ -s "$work/env" ] || { echo "the sample backend did not start"; exit 1; }
set -a; . "$work/env"; set +a
export QT_QPA_PLATFORM=xcb NESTOVA_REDUCED_MOTION=1

home="$work/profile"
export HOME="$home" XDG_CONFIG_HOME="$home/.config" XDG_DATA_HOME="$home/.local/share" \
  XDG_CACHE_HOME="$home/.cache" XDG_RUNTIME_DIR="$home/runtime"
mkdir -p "$XDG_CONFIG_HOME/Nestova/Nestova" "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
printf '{ "campusIntroDone": true, "campusTermsAccepted": true }\n' >"$XDG_CONFIG_HOME/Nestova/Nestova/preferences.json"
prefs() { cat "$XDG_CONFIG_HOME/Nestova/Nestova/preferences.json"; }
shot() { echo "--shot $shots/e2e-shell-$1.png"; }

# Sign in; the setup page takes the keyboard at "Account type": Down chooses Student, Tab moves to
# the institution, Space opens the institution list (a page of its own: its search field and
# first row are clicked), Tab leaves the institution and Return saves. The shell then shows; its Profile row (the rail's sixth)
# and the profile's "Sign out" button are clicked.
# shellcheck disable=SC2046
out=$("$with_keyring" "$probe" --timeout-ms 120000 --screenshot "$shots/e2e-shell-login.png" \
        --type "nomsa.k" --key Tab --type "sample-nomsa" --key Return --wait-ms 4000 $(shot setup) \
        --key Down --key Tab --key space --wait-ms 1000 $(shot institutions) \
        --click 640,100 --type "Harare Institute" --wait-ms 600 --click 120,160 --wait-ms 1000 $(shot setup-chosen) \
        --key Tab --key Return --wait-ms 4000 $(shot home) \
        --click 120,"${PROFILE_ROW_Y:-366}" --wait-ms 1500 $(shot profile) \
        --click 765,"${SIGN_OUT_Y:-420}" --wait-ms 4000 $(shot signed-out) \
        -- "$client") || { echo "$out"; prefs; cat "$work/backend.log"; exit 1; }
echo "$out"

fail=0
check() { if ! eval "$2"; then echo "FAILED: $1"; fail=1; fi; }
check "the live socket authenticated as the new account" "grep -q 'authenticated as nomsa.k' '$work/backend.log'"
check "signing out cleared the session" "! prefs | grep -q '\"userId\"'"
check "the intro and terms stay done" "prefs | grep -q '\"campusTermsAccepted\": true'"
changed() { awk -v f="$1" '$1 == "screenshot" && $2 ~ f { for (i = 3; i < NF; i += 2) if ($i == "changed_pixels") print $(i + 1) }' <<<"$out"; }
check "setup gave way to the shell" "[ \"\$(changed e2e-shell-home)\" -gt 50000 ]"
check "signing out left the shell" "[ \"\$(changed e2e-shell-signed-out)\" -gt 50000 ]"
if [ "$fail" != 0 ]; then prefs; cat "$work/backend.log"; fi
exit "$fail"
