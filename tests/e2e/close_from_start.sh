#!/usr/bin/env bash
# The real client against the local sample backend on a private X server, closed as a window
# manager's close button does on each page before the shell: the first-run intro of a fresh
# profile, and the sign-in page of a profile past the intro and terms. Each time the client must
# end by itself, at once and with exit status 0, without asking for a shared instance once the
# app's had ended. Screenshots are kept in <screenshot dir>/e2e-close-start-*.png.
#   close_from_start.sh <nestova> <nestova_sample_backend> <first_window_probe> <screenshot dir>
set -euo pipefail
client=$1 backend=$2 probe=$3 shots=$4
mkdir -p "$shots"
. "$(dirname "$0")/harness.sh"
start_world "$backend"

# `close_on PAGE [PROBE OPTIONS...]`: starts the client, waits for the page (the options name its
# mark and what the walk does there), shoots it once settled and closes it.
close_on() {
  local page=$1 status=0 out
  shift
  out=$("$with_keyring" "$probe" --timeout-ms 90000 "$@" --screenshot "$shots/e2e-close-start-$page.png" \
          --shot "$shots/e2e-close-start-$page-settled.png" \
          --close 20000 -- "$client" 2>"$work/client-$page.log") || status=$?
  echo "$out" | tee "$work/probe-$page.out"
  check "$page: the client ended once its window was closed" "! grep -q '^still_running_after_close' <<<\"\$out\""
  check "$page: the client exited with status 0" "grep -qx 'exit_code 0' <<<\"\$out\""
  check "$page: no shared instance was used after the app's had ended" \
    "! grep -q -e StateException -e 'used before the app was made' '$work/client-$page.log'"
  check "$page: the probe saw no failure" "[ $status = 0 ]"
  if [ "$fail" != 0 ]; then
    echo "--- client output ($page)"; cat "$work/client-$page.log"
  fi
}

fresh_profile intro
printf '{ }\n' >"$XDG_CONFIG_HOME/Nestova/Nestova/preferences.json"
# The intro's violet button shows once it is up.
close_on intro --until-colour 4F3E94:5000

# The sign-in page, told by its violet panel: the probe types into its first field, as a user
# would, and waits for the name to show there before the close.
fresh_profile signin
close_on signin --until-colour 615690:200000 --type "tendai" --wait-new 100@710,222,500,47
typed=$(shot_value "$(cat "$work/probe-signin.out")" e2e-close-start-signin-settled changed_pixels)
check "signin: the sign-in page took the typed name" "[ \"\${typed:-0}\" -gt 100 ]"

if [ "$fail" != 0 ]; then
  echo "--- backend log"; cat "$work/backend.log"
fi
exit "$fail"
