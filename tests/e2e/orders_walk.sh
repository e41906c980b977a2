#!/usr/bin/env bash
# Orders and bookings against the local sample backend on a private X server, as people would use
# them: the sample hair studio opens its incoming requests, opens the pending booking, confirms it
# with a slot taken from the appointment chooser, and sees it confirmed; then the sample student
# opens "My requests", narrows them to "Confirmed" and sees the booking there; the backend's log
# shows the change with its time. Then both lists are shot in the other theme and at 700 px. No
# control of the client opens the list without the Market tab's set-up, so a test-only entry
# (orders_walk_host) signs in and shows it.
# The chooser shows today's free slots (UTC+2): the walk first opens the studio's whole day in
# quarter hours, so the first slot is the next free quarter whatever the hour. In the last half
# hour of the day (UTC+2) no slot is left and the walk is skipped.
# Screenshots are kept in <screenshot dir>/e2e-orders-*.png.
#   orders_walk.sh <orders_walk_host> <nestova_sample_backend> <first_window_probe> <screenshot dir>
set -euo pipefail
host=$1 backend=$2 probe=$3 shots=$4
mkdir -p "$shots"
. "$(dirname "$0")/harness.sh"
start_world "$backend"
# The studio's week: every day from 00:00 to 23:59 (UTC+2) in slots of 15 minutes.
token=$(curl -s -H 'Content-Type: application/json' -d '{"identifier":"tariro.braids","password":"sample-tariro"}' \
          "$NESTOVA_API_ROOT/auth/login" | python3 -c 'import json,sys; print(json.load(sys.stdin)["accessToken"])')
days=$(python3 -c 'import json; print(json.dumps([{"enabled": True, "start": 0, "end": 1439}] * 7))')
curl -sf -X PUT -H "Authorization: Bearer $token" -H 'Content-Type: application/json' \
  -d "{\"enabled\":true,\"durationMinutes\":15,\"days\":$days,\"daysOff\":[]}" \
  "$NESTOVA_API_ROOT/marketplace/availability/mine" >/dev/null || { echo "the studio's hours were not set"; exit 1; }
if [ "$(TZ=UTC-2 date +%H%M)" -ge 2325 ]; then
  echo "skipped: the studio's day (UTC+2) has no slot left"
  exit 77
fi
shot() { echo "--shot $shots/e2e-orders-$1.png"; }

# Places in the 1280x900 window: the first card of the list; the footer's first button; in the
# confirm dialog, "Set confirmed appointment" and "Confirm"; the chooser's first slot; the chip
# "Confirmed".
card="640,360" first_action="640,764" pick_time="566,494" confirm="770,550" first_slot="342,253" chip_confirmed="605,225"

# Each step waits for what the next one needs: the list once loaded (the pending booking's label,
# the buyer's cards), the order page once loaded (its footer's button), the dialog or page that a
# click opens (enough pixels changed), the chooser's slots once loaded, the confirmation reaching
# the backend, and the list that the chip narrows. The other lists are shot as they first settle.
log="$work/backend.log"
out=$("$probe" --timeout-ms 90000 --screenshot "$shots/e2e-orders-seller-list.png" --wait-mark E3DAE7:800@230,265,820,200 \
  --click $card --wait-new 100000 --wait-mark 615690:10000@0,730,1280,170 $(shot seller-order) \
  --click $first_action --wait-new 500000 $(shot seller-confirm-dialog) \
  --click $pick_time --wait-new 500000 --wait-mark 79757F:80@280,220,700,180 $(shot seller-chooser) \
  --click $first_slot --wait-new 500000 $(shot seller-time-chosen) \
  --click $confirm --wait-new 500000 --wait-log "$log:now confirmed at" $(shot seller-confirmed) \
  -- "$host" selling light tariro.braids sample-tariro 1280 900 2>&1) || { echo "$out"; cat "$work/backend.log"; exit 1; }
echo "$out"
out2=$("$probe" --timeout-ms 60000 --screenshot "$shots/e2e-orders-buyer-list.png" --wait-mark FAF8FD:200000@230,265,820,600 \
  --click $chip_confirmed --wait-new 10000@0,250,1280,650 $(shot buyer-confirmed) \
  -- "$host" buying light tendai sample-tendai 1280 900 2>&1) || { echo "$out2"; cat "$work/backend.log"; exit 1; }
echo "$out2"
for run in "selling dark 1280" "buying dark 1280" "selling light 700" "buying dark 700"; do
  # shellcheck disable=SC2086
  set -- $run
  "$probe" --timeout-ms 60000 --screenshot "$shots/e2e-orders-$1-$2-$3.png" \
    -- "$host" "$1" "$2" tendai sample-tendai "$3" 900 >/dev/null 2>&1 || { echo "the $run list did not show"; fail=1; }
done

check "the studio confirmed the booking" "grep -q 'sample backend: order .* now confirmed at' '$log'"
check "the booking carries the chosen time" \
  "grep -Eq 'now confirmed at 20[0-9-]+T[0-9]{2}:[0-5][05]:00.000Z' '$log'"
check "the buyer's confirmed filter changed the list" "[ \"\$(shot_value \"\$out2\" buyer-confirmed changed_pixels)\" -gt 1000 ]"
exit $fail
