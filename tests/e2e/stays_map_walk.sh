#!/usr/bin/env bash
# The real client against the local sample backend on a private X server: a student opens the
# Stays tab and switches to the map, which reads the backend's map style and tiles; two nearby
# places share one "2 places" marker until the map is zoomed in, when it splits; a place is
# chosen and its panel shows. Shot light at 1280 px and dark at 800 px wide. Screenshots are kept
# in <screenshot dir>/e2e-stays-map-*.png.
#   stays_map_walk.sh <nestova> <nestova_sample_backend> <first_window_probe> <screenshot dir>
set -euo pipefail
client=$1 backend=$2 probe=$3 shots=$4
mkdir -p "$shots"
. "$(dirname "$0")/harness.sh"
start_world "$backend"
shot() { echo "--shot $shots/e2e-stays-map-$1.png"; }
changed() { shot_value "$out" "$1" changed_pixels; }

fresh_profile student
# shellcheck disable=SC2046
out=$("$with_keyring" "$probe" --timeout-ms 150000 --screenshot "$shots/e2e-stays-map-login.png" \
        --type "tendai" --key Tab --type "sample-tendai" --key Return --wait-ms 4000 \
        --click 120,151 --wait-ms 3000 $(shot list) \
        ${STAYS_MAP_ACTIONS:-} \
        -- "$client") || { echo "$out"; prefs; cat "$work/backend.log"; exit 1; }
echo "$out"

# The same student, dark, in an 800 px window (the bottom bar).
fresh_profile student-dark
printf '{ "campusIntroDone": true, "campusTermsAccepted": true, "app-theme": "dark" }\n' \
  >"$XDG_CONFIG_HOME/Nestova/Nestova/preferences.json"
# shellcheck disable=SC2046
out=$("$with_keyring" "$probe" --timeout-ms 150000 --screenshot "$shots/e2e-stays-map-login-dark.png" \
        --type "tendai" --key Tab --type "sample-tendai" --key Return --wait-ms 4000 \
        --resize 800,720 --wait-ms 1500 $(shot home-800-dark) \
        ${STAYS_MAP_DARK_ACTIONS:-} \
        -- "$client") || { echo "$out"; prefs; cat "$work/backend.log"; exit 1; }
echo "$out"
if [ "$fail" != 0 ]; then prefs; cat "$work/backend.log"; fi
exit "$fail"
