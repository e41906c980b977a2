#!/usr/bin/env bash
# A walk through the long sample conversation under a private X server, with screenshots in
# <build>/screenshots/walk/: the conversation, older rows, "Load earlier messages", a text, a
# photo batch and a document sent, the lease opened and saved, a voice note played. Run from the
# checkout after building nestova_sample_backend, nestova_conversation_walk and first_window_probe.
#   tools/conversation_walk/walk.sh [build dir] [theme] [width]
set -euo pipefail
cd "$(dirname "$0")/../.."
build=${1:-build-dev} theme=${2:-light} w=${3:-1280}
shots="$build/screenshots/walk"
mkdir -p "$shots"
. tests/e2e/harness.sh
start_world "$build/nestova_sample_backend"
fresh_profile walk
printf '{ "campusIntroDone": true, "campusTermsAccepted": true, "app-theme": "%s" }\n' "$theme" \
  >"$XDG_CONFIG_HOME/Nestova/Nestova/preferences.json"
files="$work/files"
mkdir -p "$files/saved"
ffmpeg -loglevel error -f lavfi -i "testsrc2=size=800x600" -frames:v 1 "$files/desk.jpg"
ffmpeg -loglevel error -f lavfi -i "mandelbrot=size=800x600" -frames:v 1 "$files/view.jpg"
printf 'Week 3 timetable\nMon 08:00 Calculus\nWed 10:00 Physics lab\n' >"$files/timetable.txt"
export NESTOVA_WALK_NULL_AUDIO=1 NESTOVA_WALK_PHOTOS="$files/desk.jpg:$files/view.jpg" \
  NESTOVA_WALK_OPEN="$files/timetable.txt" NESTOVA_WALK_SAVE="$files/saved/lease-copy.pdf"
mid=$((w / 2))
shot() { echo "--shot $shots/$theme-$w-$1.png"; }
# shellcheck disable=SC2046
"$with_keyring" "$build/first_window_probe" --timeout-ms 180000 --screenshot "$shots/$theme-$w-map.png" \
  --wait-ms 6000 $(shot open) \
  --scroll $mid,500,-6 --wait-ms 1500 $(shot files) \
  --click $mid,96 --wait-ms 2500 $(shot older) \
  --click $((w - 180)),140 --wait-ms 5000 $(shot lease-open) \
  --click $((w - 168)),31 --wait-ms 2500 $(shot lease-saved) \
  --click 27,31 --wait-ms 2000 \
  --click 49,399 --wait-ms 1500 $(shot voice) \
  --scroll $mid,500,30 --wait-ms 1500 \
  --click $mid,868 --type "See you on Friday at the library" --key Return --wait-ms 2500 $(shot text) \
  --click 32,868 --wait-ms 1200 --click $((mid - 180)),790 --wait-ms 3000 --click $((w - 49)),28 --wait-ms 2000 \
  $(shot photos-pending) --click $((w - 34)),868 --wait-ms 4000 $(shot photos-sent) \
  --click 32,868 --wait-ms 1200 --click $((mid - 180)),855 --wait-ms 2000 --click $((w - 34)),868 --wait-ms 4000 \
  $(shot document-sent) \
  -- "$build/nestova_conversation_walk" tendai sample-tendai campusmart "$w" 900 2>"$shots/$theme-$w.log"
check "the lease was saved" "[ -s '$files/saved/lease-copy.pdf' ]"
exit "$fail"
