#!/usr/bin/env bash
# The real client on a desktop without a Secret Service (no D-Bus session at all), past the
# first-run pages, where the session is read from the keyring: it says why it cannot go on and
# offers "Retry" instead of a loading page without end. Return presses "Retry", which asks the
# keyring again (a second failure in the client's log) and ends in the same page.
# Screenshots: <screenshot dir>/e2e-no-keyring*.png.
#   no_keyring.sh <nestova> <nestova_sample_backend> <first_window_probe> <screenshot dir>
set -euo pipefail
client=$1 backend=$2 probe=$3 shots=$4
mkdir -p "$shots"
. "$(dirname "$0")/harness.sh"
start_world "$backend"
fresh_profile no-keyring
unset DBUS_SESSION_BUS_ADDRESS

# The failure page's icon is drawn in the light theme's error colour; the loading page has none.
# Retry puts the loading page back and asks the keyring again: the walk waits for the second
# failure in the client's output (written just before the failure page comes back), then for
# the icon drawn again.
error=BA1A1A
retried="--wait-log-next $work/client.log:start-up,gate,could,not,decide --wait-mark $error:200"
# shellcheck disable=SC2086
out=$("$probe" --timeout-ms 90000 --until-colour "$error:200" --count-colour "$error" \
        --screenshot "$shots/e2e-no-keyring.png" \
        --key Return $retried --shot "$shots/e2e-no-keyring-retried.png" \
        -- "$client" 2>"$work/client.log") || { echo "$out"; cat "$work/client.log"; exit 1; }
echo "$out"
check "the failure page stays after Retry" "[ \"\$(shot_value \"\$out\" no-keyring-retried colour_pixels)\" -gt 200 ]"
failures=$(grep -c "The start-up gate could not decide" "$work/client.log" || true)
check "Retry asked the keyring again ($failures failures logged)" "[ $failures -ge 2 ]"
check "the log names the keyring's failure" "grep -q 'StoreUnavailable (PlatformException (keychain-' '$work/client.log'"
[ "$fail" = 0 ] || cat "$work/client.log"
exit "$fail"
