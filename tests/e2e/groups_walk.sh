#!/usr/bin/env bash
# Group pages of the real client against the local sample backend on a private X server, through
# the groups walk host (the Connect tab does not list groups yet): a student creates a group (its
# page takes the editor's place), adds a member through the picker, switches a permission in the
# settings, opens the house group's page from its conversation and copies its invite link, and a
# second account opens that invite and joins the group. Shot light and dark, 1280 and 700 px wide.
# Screenshots of each step are kept in <screenshot dir>/e2e-groups-*.png.
#   groups_walk.sh <groups_walk_host> <group_walk_host> <nestova_sample_backend> <first_window_probe> <screenshot dir> [light|dark]
set -euo pipefail
groups_host=$1 group_host=$2 backend=$3 probe=$4 shots=$5 theme=${6:-light}
mkdir -p "$shots"
. "$(dirname "$0")/harness.sh"
start_world "$backend"
fresh_profile walk
shot() { echo "--shot $shots/e2e-groups-$theme-$1.png"; }
# The seeded house group and its invite token (the sample backend derives it from the id).
house=a530539a-31e4-5165-820d-001cf425b0e0
token=$(printf %s "$house" | sha256sum | cut -c1-64)
# Places in the 1280x800 window: the editor's name and about fields and its button.
name_field="640,313" about_field="640,424" create="640,509"
# On the new group's page: "Add members"; on the picker, its field.
add_members="375,548" picker_field="640,100" first_result="640,180" settings="376,419" back="27,31"
# The added member's row.
new_member="640,714"
# In the house group's conversation: its header; on its page, the options button and the menu's
# "Copy invite link"; on the invitation page, "Join group".
header="160,31" options="1251,31" copy_item="1180,135" join="640,330"
# On the settings page: the switch of "Members can add people".
add_switch="930,157"
# Each step waits for what the next one needs: the page, sheet or menu that a click or key brings
# (enough pixels of the window, or of the part that changes, differ from what it showed before;
# the screen then settles only once the client and the backend have finished answering), the
# editor's and the invitation's buttons and the conversation's bubbles once the host has signed in
# and loaded them, the picker's list narrowed to the search, the backend's line for a group made
# or joined.
log="$work/backend.log"
button=615690 bubble=FAF8FD snack=312F36
if [ "$theme" = dark ]; then button=CDBDFF bubble=211D2D snack=E6E1E9; fi
# "Invite link copied" shows for a while at the foot: the screenshot waits until it has gone.
snack_shown="--wait-mark $snack:10000@360,736,560,48" snack_gone="--wait-gone $snack:10000@360,736,560,48"
create_button="--wait-mark $button:7000@320,483,640,52" join_button="--wait-mark $button:15000"
results="@320,145,640,655" switch="@880,137,100,40"
bubbles() { echo "--wait-mark $bubble:100000@0,64,$1,670"; }
run_groups() { "$with_keyring" "$probe" --timeout-ms 120000 "${@:2}" -- "$groups_host" $1; }
run_house() {
  local width=$1; shift
  "$with_keyring" "$probe" --timeout-ms 120000 "$@" -- "$group_host" "$house" "Fife Avenue House" "$theme" tendai sample-tendai "$width" 800
}

# shellcheck disable=SC2046,SC2086
created=$(run_groups "create $theme tendai sample-tendai 1280 800" --screenshot "$shots/e2e-groups-$theme-editor.png" $create_button \
            --click $name_field --type "Revision Crew" --click $about_field --type "Past papers and study rooms" \
            --wait-ms 300 $(shot filled) --click $create --wait-new 100000 --wait-log "$log:group created" $(shot created) \
            --click $add_members --wait-new 100000 --click $picker_field --type rudo --wait-new 2000$results $(shot picker) \
            --click $first_result --wait-new 100000 $(shot member-added) \
            --click $new_member --wait-new 100000 $(shot member-sheet) --key Escape --wait-new 100000 \
            --click $settings --wait-new 100000 $(shot settings) --click $add_switch --wait-new 500$switch $(shot settings-switched) \
            --click $back --wait-new 100000 $(shot after-settings)) || { echo "$created"; cat "$work/backend.log"; exit 1; }
echo "$created"

# The house group's page from its conversation's header; its options copy the invite link.
# shellcheck disable=SC2046,SC2086
house_out=$(run_house 1280 --screenshot "$shots/e2e-groups-$theme-house.png" $(bubbles 1280) \
              --click $header --wait-new 100000 $(shot house-info) --click $options --wait-new 5000 $(shot options) \
              --click $copy_item $snack_shown $snack_gone $(shot copied)) || { echo "$house_out"; exit 1; }
echo "$house_out"
# shellcheck disable=SC2046,SC2086
narrow=$(run_house 700 --screenshot "$shots/e2e-groups-$theme-house-700.png" $(bubbles 700) \
           --click $header --wait-new 100000 $(shot house-info-700) --scroll 350,500,10 --wait-new 20000 $(shot house-info-700-end)) \
  || { echo "$narrow"; exit 1; }
echo "$narrow"

# A second account opens the invite and joins: the group's conversation opens over the page.
# shellcheck disable=SC2046,SC2086
joined=$(run_groups "join $token $theme farai.homes sample-farai 1280 800" --screenshot "$shots/e2e-groups-$theme-invite.png" \
           $join_button $(shot invite) --click $join --wait-new 100000 --wait-log "$log:joined by invite" $(shot joined)) || { echo "$joined"; exit 1; }
echo "$joined"
check "the second account joined the house group" 'grep -q "joined by invite $house" "$work/backend.log"'
exit "$fail"
