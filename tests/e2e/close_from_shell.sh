#!/usr/bin/env bash
# The real client against the local sample backend on a private X server: a sample account whose
# profile is complete signs in and reaches the shell, whose live socket authenticates; then the
# window is closed as a window manager's close button does. The client must end by itself, at
# once and with exit status 0: the shell goes with the window and stops its live services while
# the app's shared instances still stand. Starts past the first-run intro and terms, with a
# Secret Service of its own. Screenshots are kept in <screenshot dir>/e2e-close-*.png.
#   close_from_shell.sh <nestova> <nestova_sample_backend> <first_window_probe> <screenshot dir>
set -euo pipefail
client=$1 backend=$2 probe=$3 shots=$4
mkdir -p "$shots"
. "$(dirname "$0")/harness.sh"
start_world "$backend"
fresh_profile close
shot() { echo "--shot $shots/e2e-close-$1.png"; }

# The client's own output (the probe passes it on to its standard error) is kept to be read.
# Return signs in: the walk waits for the shell drawn where the sign-in page was (most of the
# window changed) and for its live socket authenticated, then shoots it once settled.
status=0
# shellcheck disable=SC2046
out=$("$with_keyring" "$probe" --timeout-ms 90000 --screenshot "$shots/e2e-close-login.png" \
        --type "tendai" --key Tab --type "sample-tendai" \
        --key Return --wait-new 150000 --wait-log "$work/backend.log:authenticated" $(shot shell) \
        --close 20000 -- "$client" 2>"$work/client.log") || status=$?
echo "$out"

check "the shell's live socket authenticated before the close" "grep -q 'authenticated as tendai' '$work/backend.log'"
changed=$(shot_value "$out" e2e-close-shell changed_pixels)
check "the sign-in page gave way to the shell" "[ \"${changed:-0}\" -gt 50000 ]"
check "the client ended once its window was closed" "! grep -q '^still_running_after_close' <<<\"\$out\""
check "the client exited with status 0" "grep -qx 'exit_code 0' <<<\"\$out\""
check "no shared instance was used after the app's had ended" \
  "! grep -q -e StateException -e 'used before the app was made' '$work/client.log'"
check "the probe saw no failure" "[ $status = 0 ]"
if [ "$fail" != 0 ]; then
  echo "--- client output"; cat "$work/client.log"
  echo "--- backend log"; cat "$work/backend.log"
fi
exit "$fail"
