#!/usr/bin/env bash
# The alert pages against the local sample backend on a private X server, as a person would use
# them: the sample student opens the stay alerts (light) and the market alerts (dark), creates an
# alert with a campus, a type and keywords (and, for items, a maximum price), pauses it, resumes
# it and deletes it; the backend's log shows each change arriving. Then both pages are shot in
# the other theme and in a narrow window. No control of the client opens these pages yet, so a
# test-only entry (alerts_walk_host) signs in and shows them.
# Screenshots are kept in <screenshot dir>/e2e-alerts-*.png.
#   alerts_walk.sh <alerts_walk_host> <nestova_sample_backend> <first_window_probe> <screenshot dir>
set -euo pipefail
host=$1 backend=$2 probe=$3 shots=$4
mkdir -p "$shots"
. "$(dirname "$0")/harness.sh"
start_world "$backend"
shot() { echo "--shot $shots/e2e-alerts-$1.png"; }

# Places in the 1280x800 window: the form's column is centred and 720 px wide. The campus, type
# and keyword fields and the save button stand one under the other; the market form has the
# price between the keywords and the button, which moves the list down. The first alert's switch
# and menu are at the right of its card.
campus="640,186" type="640,281" keywords="640,376"
stay_save="640,456" stay_switch="910,585" stay_menu="968,585"
market_price="640,489" market_save="640,551" market_switch="910,680" market_menu="968,680"
# `choose N`: opens the drop-down under the pointer's last click and takes its N-th entry after the first.
choose() { local keys=""; for _ in $(seq "$1"); do keys="$keys --key Down"; done; echo "$keys --key Return --wait-ms 300"; }
# The page loads its list as it opens and again after each change; the backend's line for that
# load, then the screen settled, is the list drawn.
log="$work/backend.log"
listed="--wait-log $log:alerts,listed"
settle="--wait-log-next $log:alerts,listed"

walk() { # kind theme save switch menu [extra field actions]
  local kind=$1 theme=$2 save=$3 switch=$4 menu=$5; shift 5
  # shellcheck disable=SC2046,SC2086
  "$probe" --timeout-ms 90000 --screenshot "$shots/e2e-alerts-$kind-$theme-open.png" $listed \
    --click $campus --wait-ms 400 $(choose 1) --click $type --wait-ms 400 $(choose 3) \
    --click $keywords --type "garden" "$@" $(shot "$kind-$theme-filled") \
    --click $save $settle $(shot "$kind-$theme-saved") \
    --click $switch $settle $(shot "$kind-$theme-paused") \
    --click $switch $settle $(shot "$kind-$theme-resumed") \
    --click $menu --wait-ms 400 --key Down --key Return $settle $(shot "$kind-$theme-deleted") \
    -- "$host" "$kind" "$theme" tendai sample-tendai
}
# `look KIND THEME W H`: the page as it opens, for the screenshots of the other theme and width.
look() {
  "$probe" --timeout-ms 60000 --screenshot "$shots/e2e-alerts-$1-$2-$3.png" $listed $(shot "$1-$2-$3-settled") \
    -- "$host" "$1" "$2" tendai sample-tendai "$3" "$4"
}

out=$(walk stays light "$stay_save" "$stay_switch" "$stay_menu" 2>&1) || { echo "$out"; cat "$work/backend.log"; exit 1; }
echo "$out"
out2=$(walk market dark "$market_save" "$market_switch" "$market_menu" --click "$market_price" --type "350" 2>&1) ||
  { echo "$out2"; cat "$work/backend.log"; exit 1; }
echo "$out2"
for run in "stays dark 1280 800" "market light 1280 800" "stays light 420 800" "stays dark 420 800" \
           "market light 420 800" "market dark 420 800"; do
  # shellcheck disable=SC2086
  set -- $run
  look "$1" "$2" "$3" "$4" >/dev/null 2>&1 || { echo "the $run page did not show"; fail=1; }
done

changed() { shot_value "$1" "$2\\.png" changed_pixels; }
area=$((720 * 40))
check "a stay alert was created with its filters" \
  "grep -q 'accommodation/alerts created for .* with {\"institutionId\":\"uz\",\"propertyType\":\"room_3\",\"search\":\"garden\"}' '$log'"
check "a market alert was created with its price" \
  "grep -q 'marketplace/alerts created for .* with {\"category\":\"groceries\",\"institutionId\":\"uz\",\"maxPrice\":350,\"search\":\"garden\"}' '$log'"
for path in accommodation marketplace; do
  check "a $path alert was paused" "grep -q '/$path/alerts/.* paused' '$log'"
  check "a $path alert was resumed" "grep -q '/$path/alerts/.* resumed' '$log'"
  check "a $path alert was deleted" "grep -q '/$path/alerts/.* deleted' '$log'"
done
for kind in "stays-light:out" "market-dark:out2"; do
  name=${kind%%:*} var=${kind##*:}
  for step in saved paused resumed deleted; do
    check "$name: the page changed when the alert was $step" "[ \"\$(changed \"\$$var\" e2e-alerts-$name-$step)\" -gt 200 ]"
  done
  check "$name: saving showed the new alert" "[ \"\$(changed \"\$$var\" e2e-alerts-$name-saved)\" -gt $area ]"
done
if [ "$fail" != 0 ]; then cat "$log"; fi
exit "$fail"
