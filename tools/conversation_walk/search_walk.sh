#!/usr/bin/env bash
# A walk through the search and the contact page of the long sample conversation under a private
# X server, with screenshots in <build>/screenshots/walk/: a search that walks into older pages,
# the contact page, blocking and unblocking, the shared files, and "View in chat" jumping to the
# message. Run from the checkout after building nestova_sample_backend, nestova_conversation_walk
# and first_window_probe.
#   tools/conversation_walk/search_walk.sh [build dir] [theme] [width]
set -euo pipefail
cd "$(dirname "$0")/../.."
build=${1:-build-dev} theme=${2:-light} w=${3:-1280}
shots="$build/screenshots/walk"
mkdir -p "$shots"
. tests/e2e/harness.sh
start_world "$build/nestova_sample_backend"
fresh_profile search-walk
printf '{ "campusIntroDone": true, "campusTermsAccepted": true, "app-theme": "%s" }\n' "$theme" \
  >"$XDG_CONFIG_HOME/Nestova/Nestova/preferences.json"
export NESTOVA_WALK_NULL_AUDIO=1
mid=$((w / 2))
# The shared-content page is at most 800 px wide, centred.
page=$((w < 800 ? w : 800)) tabs=$(((w - (w < 800 ? w : 800)) / 2))
# The contact page's column is at most 600 px wide, centred.
shot() { echo "--shot $shots/search-$theme-$w-$1.png"; }
# shellcheck disable=SC2046
"$with_keyring" "$build/first_window_probe" --timeout-ms 240000 --screenshot "$shots/search-$theme-$w-map.png" \
  --wait-ms 6000 $(shot open) \
  --click $((w - 29)),31 --wait-ms 800 --type "garage" --wait-ms 9000 $(shot found-older) \
  --click $((w - 29)),31 --wait-ms 1500 $(shot closed) \
  --click 110,31 --wait-ms 3000 $(shot contact) \
  --click $mid,508 --wait-ms 1500 $(shot block-ask) \
  --key Return --wait-ms 2500 $(shot blocked) \
  --click $mid,539 --wait-ms 2500 $(shot unblocked) \
  --click $mid,383 --wait-ms 3000 $(shot shared-media) \
  --click $((tabs + 188)),84 --wait-ms 2500 $(shot shared-documents) \
  --click $((tabs + page - 72)),207 --wait-ms 2000 $(shot jumped) \
  -- "$build/nestova_conversation_walk" tendai sample-tendai campusmart "$w" 900 2>"$shots/search-$theme-$w.log"
exit "$fail"
