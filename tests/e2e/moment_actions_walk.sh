#!/usr/bin/env bash
# The moment actions in the real client against the local sample backend on a private X server:
# the sample student signs in, opens another poster's moment from the strip on Home, types a
# reply in the viewer's reply field and sends it with Return, then gives the moment a heart and
# closes the viewer; opens their own moment, looks at its viewers in the activity sheet, deletes
# its one photo (the text stays) and then the whole moment. At 1280 px, then the same poster's
# moment again at 800 px. The backend's state shows the reply in the conversation with the
# poster, the heart and the deleted moment.
# Screenshots are kept in <screenshot dir>/e2e-momentact-<theme>-*.png.
#   moment_actions_walk.sh <nestova> <nestova_sample_backend> <first_window_probe> <screenshot dir> [light|dark]
set -euo pipefail
client=$1 backend=$2 probe=$3 shots=$4 theme=${5:-light}
mkdir -p "$shots"
. "$(dirname "$0")/harness.sh"
start_world "$backend"
shot() { echo "--wait-ms 1500 --shot $shots/e2e-momentact-$theme-$1.png"; }
rm -f "$shots"/e2e-momentact-"$theme"-*.png

fresh_profile momentact
if [ "$theme" = dark ]; then
  printf '{ "campusIntroDone": true, "campusTermsAccepted": true, "app-theme": "dark" }\n' \
    >"$XDG_CONFIG_HOME/Nestova/Nestova/preferences.json"
fi
# Places in the 1280x800 window: the student's own circle and the next poster's on the strip;
# the viewer's reply field, heart, viewers button, and on one's own moment the header's delete and
# Play/Pause (paused there, so that the moment stays while the sheet and the dialogs come and go).
own="${OWN:-614,100}" other="${OTHER:-716,100}" reply="${REPLY:-300,764}" heart="${HEART:-1236,764}"
viewers="${VIEWERS:-90,764}" delete="${DELETE:-1204,38}" pause="${PAUSE:-1157,38}" other_narrow="${OTHER_NARROW:-247,100}"
# shellcheck disable=SC2046,SC2086
"$with_keyring" "$probe" --timeout-ms 200000 --screenshot "$shots/e2e-momentact-$theme-login.png" \
  --type tendai --key Tab --type sample-tendai --key Return --wait-log "$work/backend.log:authenticated" --wait-ms 2000 --resize 1280,800 --wait-ms 1500 $(shot home) \
  --click $other --wait-ms 2500 $(shot other) \
  --click $reply --type "Lovely view from up there" $(shot typed) --key Return --wait-ms 2000 $(shot replied) \
  --click $heart --wait-ms 1000 $(shot hearted) \
  --key Escape --wait-ms 1500 \
  --click $own --wait-ms 2500 --click $pause $(shot own) \
  --click $viewers --wait-ms 2000 $(shot viewers) --key Escape --wait-ms 1000 \
  --click $delete $(shot delete-image) --key Return --wait-ms 2000 $(shot image-deleted) \
  --click $delete $(shot delete-moment) --key Return --wait-ms 2500 $(shot moment-deleted) \
  --resize 800,800 --wait-ms 1500 --click $other_narrow --wait-ms 2500 $(shot other-800) \
  --click 500,450 --wait-ms 400 --click 500,450 $(shot other-800-next) \
  -- "$client" >"$work/probe.out" 2>"$work/client.log" || { cat "$work/probe.out" "$work/client.log"; exit 1; }
out=$(cat "$work/probe.out")
echo "$out"

token=$(curl -s -H 'Content-Type: application/json' -d '{"identifier":"tendai","password":"sample-tendai"}' \
          "$NESTOVA_API_ROOT/auth/login" | python3 -c 'import json,sys; print(json.load(sys.stdin)["accessToken"])')
api() { curl -s -H "Authorization: Bearer $token" "$NESTOVA_API_ROOT$1"; }
# The reply: a message behind the moment marker in one of the student's conversations.
replies=0
for id in $(api /social/conversations | python3 -c 'import json,sys; print(" ".join(c["id"] for c in json.load(sys.stdin)["conversations"]))'); do
  n=$(api "/social/conversations/$id/messages" | python3 -c '
import json, re, sys
print(sum(1 for m in json.load(sys.stdin).get("messages", [])
          if re.match(r"\[\[nestova:moment:[0-9]+\]\]\nLovely view from up there$", m.get("body", ""))))')
  replies=$((replies + n))
done
state=$(api /social/moments | python3 -c '
import json, sys
moments = json.load(sys.stdin)["moments"]
hearted = sum(1 for m in moments if m.get("user_reaction"))
own = sum(1 for m in moments if m.get("text", "").startswith("Study group at the quad"))
print(hearted, own)')
echo "replies: $replies, hearted and own moments: $state"
check "the reply reached the conversation with the poster once" "[ \"$replies\" = 1 ]"
check "one moment has the student's heart" "[ \"${state% *}\" = 1 ]"
check "the student's own moment is gone" "[ \"${state#* }\" = 0 ]"
for step in other replied hearted own viewers delete-image image-deleted delete-moment moment-deleted other-800; do
  changed=$(shot_value "$out" "e2e-momentact-$theme-$step\\.png" changed_pixels)
  check "$step changed the window" "[ \"${changed:-0}\" -gt 200 ]"
done
exit "$fail"
