#!/usr/bin/env bash
# A walk through a message's actions in the sample conversation under a private X server, with
# screenshots in <build>/screenshots/walk/: a long press opening the actions, a quick reaction,
# a reply by swipe, the reaction picker and a picked reaction, an edit, and the forward sheet.
# Run from the checkout after building nestova_sample_backend, nestova_conversation_walk and
# first_window_probe.
#   tools/conversation_walk/actions_walk.sh [build dir] [theme] [width] [-- extra probe actions]
set -euo pipefail
cd "$(dirname "$0")/../.."
build=${1:-build-dev} theme=${2:-light} w=${3:-1280}
shift $(($# < 3 ? $# : 3))
[ "${1:-}" = "--" ] && shift
shots="$build/screenshots/walk"
mkdir -p "$shots"
. tests/e2e/harness.sh
start_world "$build/nestova_sample_backend"
fresh_profile actions-walk
printf '{ "campusIntroDone": true, "campusTermsAccepted": true, "app-theme": "%s" }\n' "$theme" \
  >"$XDG_CONFIG_HOME/Nestova/Nestova/preferences.json"
export NESTOVA_WALK_NULL_AUDIO=1
# shellcheck disable=SC2046
"$with_keyring" "$build/first_window_probe" --timeout-ms 240000 --screenshot "$shots/actions-$theme-$w-map.png" \
  --wait-ms 6000 --shot "$shots/actions-$theme-$w-open.png" "$@" \
  -- "$build/nestova_conversation_walk" tendai sample-tendai campusmart "$w" 900 2>"$shots/actions-$theme-$w.log"
exit "$fail"
