#!/usr/bin/env bash
# The real client against the local sample backend on a private X server: a seller opens her own
# football under "My items", marks it sold, restocks it with 5 units and deletes it (light, 1280
# px); then a service provider, on the services marketplace of the walk host, pauses a service
# (dark, 460 px). Screenshots are kept in <screenshot dir>/e2e-owner-*.png.
#   market_owner_walk.sh <nestova> <nestova_sample_backend> <first_window_probe> <screenshot dir> <services_walk_host>
set -euo pipefail
client=$1 backend=$2 probe=$3 shots=$4 services=$5
mkdir -p "$shots"
. "$(dirname "$0")/harness.sh"
start_world "$backend"
shot() { echo "--shot $shots/e2e-owner-$1.png"; }
changed() { shot_value "$out" "$1" changed_pixels; }

# Each step waits for what the next one needs: the page, list or dialog that a click, key or scroll
# brings (enough pixels of the window, or of the part that changes, differ from what it showed
# before; the screen then settles only once the client and the backend have finished answering).
# A status change waits for the status button to change from the last screenshot; a deletion, for
# the rail's Market row of the list the page goes back to. The services list is awaited as its
# "Browse" segment, chosen.
log="$work/backend.log"
signed_in="--key Return --wait-new 150000 --wait-log $log:authenticated"
cards="@255,395,1025,325"
label_changed="--wait-changed 100"

# Tendai, light, in the 1280 × 720 window: the rail's fourth row is Market, "My items" the third
# segment and the football its first card; ten notches down the page shows the owner's buttons
# ("Edit item", the status button, "Delete item") across the middle, where they stay while the
# page redraws; the dialogs' "Confirm" sits at their lower right, and Escape dismisses them.
fresh_profile seller
# shellcheck disable=SC2046,SC2086
out=$("$with_keyring" "$probe" --timeout-ms 150000 --screenshot "$shots/e2e-owner-login.png" \
        --type "tendai" --key Tab --type "sample-tendai" $signed_in \
        --click 120,255 --wait-new 100000@255,0,1025,720 --click 522,311 --wait-new 20000$cards $(shot mine) \
        --click 388,500 --wait-new 100000 $(shot page-1280-light) \
        --scroll 640,400,10 --wait-new 50000 $(shot buttons-1280-light) \
        --click 634,405 --wait-new 100000 $(shot confirm-sold) \
        --key Escape --wait-new 100000 $(shot kept-active) \
        --click 634,405 --wait-new 100000 --click 750,403 --wait-new 100000 $label_changed $(shot sold) \
        --click 634,405 --wait-new 100000 $(shot restock-dialog) \
        --key BackSpace --type "5" --key Return --wait-new 100000 $(shot after-restock) \
        --scroll 640,400,-15 --wait-new 50000 $(shot top-after-restock) \
        --scroll 640,400,15 --wait-new 50000 \
        --click 956,405 --wait-new 100000 $(shot confirm-delete) \
        --click 750,413 --wait-mark D8D4E9:8000@16,233,222,44 $(shot deleted) \
        -- "$client") || { echo "$out"; prefs; cat "$work/backend.log"; exit 1; }
echo "$out"
check "the own item opened" "[ \"\$(changed e2e-owner-page-1280-light)\" -gt 100000 ]"
check "marking sold asked first" "[ \"\$(changed e2e-owner-confirm-sold)\" -gt 50000 ]"
check "dismissing the question kept the item" "[ \"\$(changed e2e-owner-kept-active)\" -gt 50000 ]"
check "only the status button changed, in place" \
  "[ \"\$(changed e2e-owner-sold)\" -gt 100 ] && [ \"\$(changed e2e-owner-sold)\" -lt 20000 ]"
check "making it available asked for the stock" "[ \"\$(changed e2e-owner-restock-dialog)\" -gt 50000 ]"
check "the restock closed its dialog" "[ \"\$(changed e2e-owner-after-restock)\" -gt 50000 ]"
check "deleting asked first" "[ \"\$(changed e2e-owner-confirm-delete)\" -gt 50000 ]"
check "deleting closed the page" "[ \"\$(changed e2e-owner-deleted)\" -gt 100000 ]"
if [ "$fail" != 0 ]; then prefs; cat "$work/backend.log"; exit "$fail"; fi

# Kudzai, dark: "Mine" is the services list's third segment and his first service its first row;
# the page is narrowed to 460 px, where fifteen notches down show the owner's buttons.
fresh_profile provider
# shellcheck disable=SC2046,SC2086
out=$("$with_keyring" "$probe" --timeout-ms 120000 --screenshot "$shots/e2e-owner-services.png" \
        --wait-mark 494458:3000@17,291,100,40 --click 255,311 --wait-new 5000$cards $(shot services-mine) \
        --click 635,480 --wait-new 100000 \
        --resize 460,720 --wait-ms 300 $(shot service-460-dark) \
        --scroll 230,400,15 --wait-new 50000 $(shot service-buttons-460-dark) \
        --click 225,389 --wait-new 100000 $(shot confirm-pause) \
        --key Escape --wait-new 100000 $(shot kept-running) \
        --click 225,389 --wait-new 100000 --click 340,403 --wait-new 100000 $label_changed $(shot paused) \
        --scroll 230,400,-15 --wait-new 50000 $(shot top-after-pause) \
        -- "$services" dark kudzai.fixit sample-kudzai 1280 720) || { echo "$out"; cat "$work/backend.log"; exit 1; }
echo "$out"
check "the service page narrowed" "[ \"\$(changed e2e-owner-service-460-dark)\" -gt 100000 ]"
check "pausing asked first" "[ \"\$(changed e2e-owner-confirm-pause)\" -gt 50000 ]"
check "dismissing the question kept the service" "[ \"\$(changed e2e-owner-kept-running)\" -gt 50000 ]"
check "only the status button changed, in place" \
  "[ \"\$(changed e2e-owner-paused)\" -gt 100 ] && [ \"\$(changed e2e-owner-paused)\" -lt 20000 ]"
if [ "$fail" != 0 ]; then cat "$work/backend.log"; fi
exit "$fail"
