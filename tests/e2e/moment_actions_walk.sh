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
shot() { echo "--shot $shots/e2e-momentact-$theme-$1.png"; }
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
# Each step waits for what the next one needs: Home once signed in, and at 1280 px the strip's
# circles with their rings (the posters' moments are loaded); the viewer, sheet, dialog or page
# that a click or key brings (enough pixels changed); the channel invite's tile of Nyasha's
# moment, which the viewer comes to once the place moment it opens on has run its 15 s; the reply, the heart and each deletion reaching the backend (its line); the
# Play icon where Pause was; the viewers' avatars once the list has loaded; at 800 px, the
# bottom bar's icons. The viewer plays on by itself meanwhile.
log="$work/backend.log"
strip="@450,60,520,100"
ring=615690 icons=68667C viewer_avatars=E6DEFF
if [ "$theme" = dark ]; then ring=CDBDFF icons=B8AEC7 viewer_avatars=4A3E76; fi
invite="--wait-mark BCA6E7:6000"
# shellcheck disable=SC2046,SC2086
"$with_keyring" "$probe" --timeout-ms 200000 --screenshot "$shots/e2e-momentact-$theme-login.png" \
  --type tendai --key Tab --type sample-tendai --key Return --wait-new 150000 --wait-log "$log:authenticated" \
  --resize 1280,800 --wait-mark $ring:1200$strip $(shot home) \
  --click $other --wait-new 500000 $invite $(shot other) \
  --click $reply --type "Lovely view from up there" $(shot typed) --key Return --wait-log "$log:message from tendai in" $(shot replied) \
  --click $heart --wait-log "$log:heart of tendai on moment,given" $(shot hearted) \
  --key Escape --wait-new 500000 \
  --click $own --wait-new 500000 --click $pause --wait-new 20@1137,18,40,40 $(shot own) \
  --click $viewers --wait-new 100000 --wait-mark $viewer_avatars:3000 $(shot viewers) --key Escape --wait-new 100000 \
  --click $delete --wait-new 100000 $(shot delete-image) \
  --key Return --wait-new 100000 --wait-log "$log:photo deleted from moment,by tendai" $(shot image-deleted) \
  --click $delete --wait-new 100000 $(shot delete-moment) \
  --key Return --wait-new 500000 --wait-log "$log:sample backend: moment,deleted by tendai" $(shot moment-deleted) \
  --resize 800,800 --wait-mark $icons:600@0,740,800,60 --click $other_narrow --wait-new 300000 $invite $(shot other-800) \
  --click 500,450 --wait-new 100000 --click 500,450 $(shot other-800-next) \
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
