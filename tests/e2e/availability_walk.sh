#!/usr/bin/env bash
# The service availability editor against the local sample backend on a private X server, as a
# provider would use it: the sample hair studio, on the services marketplace of the walk host
# (services_walk_host), opens "Service availability" from the tools menu, switches Monday off,
# saves (the page closes under "Availability saved") and opens the editor again, which shows
# Monday off; the backend then holds the record with only that change. The editor is shot in the
# dark theme and at 700 px too. Screenshots are kept in <screenshot dir>/e2e-availability-*.png.
#   availability_walk.sh <services_walk_host> <nestova_sample_backend> <first_window_probe> <screenshot dir>
set -euo pipefail
host=$1 backend=$2 probe=$3 shots=$4
mkdir -p "$shots"
. "$(dirname "$0")/harness.sh"
start_world "$backend"
shot() { echo "--shot $shots/e2e-availability-$1.png"; }
changed() { shot_value "$out" "$1" changed_pixels; }

# Places in the 1280x900 window: the tools menu (whose second entry is "Service availability",
# reached with Down, Down and Return); in the editor, Monday's switch and "Save availability".
menu="1210,32" monday="931,329" save="640,864"
# Each step waits for what the next one needs: the services list once loaded (its cards), the
# editor that the menu's entry opens once its record has loaded (its switches and button, in the
# theme's accent), Monday's hours going with its switch, and the saved record reaching the
# backend as the page closes. The tools menu is a window of its own, which does not show from
# outside: a short pause lets it open before the keys.
log="$work/backend.log"
listed() { echo "--wait-mark $1:200000@0,380,$2,520"; }
open_editor() { echo "--click $1 --wait-ms 300 --key Down --key Down --key Return --wait-new 200000 --wait-mark $2:12000"; }

# shellcheck disable=SC2046,SC2086
out=$("$probe" --timeout-ms 90000 --screenshot "$shots/e2e-availability-services.png" $(listed FAF8FD 1280) \
  $(open_editor $menu 615690) $(shot editor) \
  --click $monday --wait-new 50000 $(shot monday-off) \
  --click $save --wait-new 100000 --wait-log "$log:availability of tariro.braids saved" $(shot saved) \
  $(open_editor $menu 615690) $(shot reopened) \
  -- "$host" light tariro.braids sample-tariro 1280 900 2>&1) || { echo "$out"; cat "$work/backend.log"; exit 1; }
echo "$out"
check "the editor opened from the tools menu" "[ \"\$(changed e2e-availability-editor)\" -gt 100000 ]"
check "Monday's hours went with its switch" "[ \"\$(changed e2e-availability-monday-off)\" -gt 1000 ]"
check "saving closed the editor" "[ \"\$(changed e2e-availability-saved)\" -gt 100000 ]"
check "the editor opened again" "[ \"\$(changed e2e-availability-reopened)\" -gt 100000 ]"
token=$(curl -s -H 'Content-Type: application/json' -d '{"identifier":"tariro.braids","password":"sample-tariro"}' \
          "$NESTOVA_API_ROOT/auth/login" | python3 -c 'import json,sys; print(json.load(sys.stdin)["accessToken"])')
record=$(curl -sf -H "Authorization: Bearer $token" "$NESTOVA_API_ROOT/marketplace/availability/mine")
check "the backend holds Monday off and the rest as it was" "python3 -c '
import json, sys
s = json.loads(sys.argv[1])[\"settings\"]
days = s[\"days\"]
ok = s[\"enabled\"] is True and s[\"durationMinutes\"] == 120 and s[\"daysOff\"] == [] and len(days) == 7
ok = ok and days[0] == {\"enabled\": False, \"start\": 480, \"end\": 1020}
ok = ok and all(d == {\"enabled\": i < 5, \"start\": 480, \"end\": 1020} for i, d in enumerate(days) if i > 0)
sys.exit(0 if ok else 1)' '$record'"

for run in "dark 1280" "light 700" "dark 700"; do
  # shellcheck disable=SC2086
  set -- $run
  menu_at="$(( $2 - 70 )),32"
  if [ "$1" = dark ]; then card=211D2D accent=CDBDFF; else card=FAF8FD accent=615690; fi
  # shellcheck disable=SC2046
  "$probe" --timeout-ms 60000 --screenshot "$shots/e2e-availability-market-$1-$2.png" $(listed $card "$2") \
    $(open_editor "$menu_at" $accent) --shot "$shots/e2e-availability-$1-$2.png" \
    -- "$host" "$1" tariro.braids sample-tariro "$2" 900 >/dev/null 2>&1 || { echo "the $run editor did not show"; fail=1; }
done
if [ "$fail" != 0 ]; then cat "$work/backend.log"; fi
exit "$fail"
