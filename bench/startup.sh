#!/usr/bin/env bash
# Start-up benchmark, from outside the client, on a private X server for every run:
#   1. first window: the time from process start to the first mapped top-level window, the same
#      way for the client (a fresh profile: it opens on the first-run intro) and for Debian's
#      nheko (a Qt chat client), taking turns;
#   2. sign-in: a fresh profile whose intro and terms are done and that holds no session, from
#      process start until the sign-in page is drawn;
#   3. signed-in: a fresh copy of a profile in which the sample account "tendai" signed in
#      through the client itself (its preferences and its keyring), from process start until the
#      app shell is drawn. The run fails if the sign-in page shows instead. The shell opens on
#      Home with the sample feed as seeded, whose first page (shuffled on every start) holds two
#      soundtrack posts of three: a run whose middle card carries one plays it, and so maps the
#      media engine (libmpv and its codec libraries); the others never open it. The medians
#      are given for all runs and for each kind, the engine's own cost being their difference.
# A screen counts as drawn when the window shows its mark (pixels of a colour only it has, see
# the marks below); memory is the resident size of the client and its children 5 s after the
# first map (1) or after the screen was drawn (2, 3). Each client run has a D-Bus session and an
# unlocked keyring of its own. Prints each run, then the medians.
#   bench/startup.sh [runs]        (default 7 runs of each)
set -euo pipefail
cd "$(dirname "$0")/.."
repo=$(pwd)
runs=${1:-7}
BUILD_DIR=${BUILD_DIR:-build-bench}

if ! command -v nheko >/dev/null; then
  echo "startup: installing nheko"
  sudo_cmd=()
  [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends nheko >/dev/null
fi
scripts/setup
. scripts/build-env
cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=Release -DNESTOVA_BUILD_TESTS=OFF \
  -DNESTOVA_BUILD_WINDOWS_HOST=OFF >/dev/null
cmake --build "$BUILD_DIR" ${BUILD_JOBS:+-j "$BUILD_JOBS"} --target nestova app nestova_sample_backend first_window_probe
client="$repo/$BUILD_DIR/nestova"
probe="$repo/$BUILD_DIR/first_window_probe"

# The screens' marks in the light theme of a 1280 × 720 window: the sign-in page's brand panel
# fills the left half in 615690; the shell's rail shows the selected tab's row in D8D4E9 (the
# violet at 12 % over the rail's chrome), which nothing else of the app draws over that much of
# the rail's place.
sign_in_mark="615690:100000@0,0,640,720"
shell_mark="D8D4E9:5000@0,0,255,720"

work=$(mktemp -d)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# The client talks to the local sample backend, so that nothing waits on a network. Its access
# tokens outlast the benchmark, so that every copy of the signed-in profile starts on the same
# session without refreshing (a refresh would rotate the tokens that the next copy holds).
"$BUILD_DIR/nestova_sample_backend" --quiet --access-lifetime 86400 --env-file "$work/env" &
pids+=("$!")
for _ in $(seq 300); do [ -s "$work/env" ] && break; sleep 0.1; done
[ -s "$work/env" ] || { echo "startup: the sample backend did not start" >&2; exit 1; }
set -a; . "$work/env"; set +a

# Runs a command with HOME and the XDG folders in profile $1, on a private X server and (for the
# client) a private D-Bus session whose keyring daemon keeps its keyring in the profile.
in_profile() {
  local profile=$1 keyring=$2
  shift 2
  mkdir -p "$profile/runtime" && chmod 700 "$profile/runtime"
  coproc XVFB { exec Xvfb -displayfd 1 -screen 0 1400x900x24 -nolisten tcp 2>/dev/null; }
  local xvfb_pid=$XVFB_PID display status=0
  read -r -t 30 display <&"${XVFB[0]}"
  local run=(env DISPLAY=":$display" QT_QPA_PLATFORM=xcb HOME="$profile" XDG_CONFIG_HOME="$profile/.config"
             XDG_DATA_HOME="$profile/.local/share" XDG_CACHE_HOME="$profile/.cache" XDG_RUNTIME_DIR="$profile/runtime")
  if [ "$keyring" = keyring ]; then
    "${run[@]}" dbus-run-session -- bash -c '
      printf %s nestova-ci | gnome-keyring-daemon --unlock --components=secrets >/dev/null 2>&1
      "$@"' _ "$@" 2> >(grep -v "Failed to set fd limit" >&2) || status=$?
  else
    "${run[@]}" "$@" || status=$?
  fi
  kill "$xvfb_pid" 2>/dev/null || true
  wait "$xvfb_pid" 2>/dev/null || true
  return "$status"
}

# A profile past the first-run intro and terms.
past_intro() {
  mkdir -p "$1/.config/Nestova/Nestova"
  printf '{ "campusIntroDone": true, "campusTermsAccepted": true }\n' >"$1/.config/Nestova/Nestova/preferences.json"
}

# The signed-in profile: "tendai" signs in through the client, which lands on the shell.
template="$work/signed-in"
past_intro "$template"
prepared=$(in_profile "$template" keyring "$probe" --timeout-ms 90000 --screenshot "$work/login.png" \
  --type tendai --key Tab --type sample-tendai --key Return --wait-ms 5000 --count-colour D8D4E9 \
  --shot "$work/signed-in.png" -- "$client" 2>"$work/prepare.log") || true
shell_pixels=$(awk '$1 == "screenshot" && $2 ~ /signed-in/ { for (i = 3; i < NF; i += 2) if ($i == "colour_pixels") print $(i + 1) }' <<<"$prepared")
if [ "${shell_pixels:-0}" -lt 5000 ] || ! grep -q '"userId"' "$template/.config/Nestova/Nestova/preferences.json"; then
  echo "startup: signing in the sample account did not reach the shell" >&2
  echo "$prepared" >&2; cat "$work/prepare.log" >&2
  exit 1
fi

# One run of mode $2 (first-map, sign-in, signed-in) of program $3; prints "<ms> <rss kB>", NA
# for what it could not measure.
measure() {
  local profile="$work/profile-$1-$2-${3##*/}" out
  case "$2" in
    first-map)
      mkdir -p "$profile"
      out=$(in_profile "$profile" plain "$probe" --timeout-ms 60000 --rss-after-map-ms 5000 -- "$3" 2>/dev/null) || true
      ;;
    sign-in)
      past_intro "$profile"
      out=$(in_profile "$profile" keyring "$probe" --timeout-ms 60000 --until-colour "$sign_in_mark" \
              --rss-after-map-ms 5000 -- "$3" 2>/dev/null) || true
      ;;
    signed-in)
      cp -a "$template" "$profile"
      out=$(in_profile "$profile" keyring "$probe" --timeout-ms 60000 --until-colour "$shell_mark" \
              --fail-colour "$sign_in_mark" --rss-after-map-ms 5000 --mapped-name libmpv -- "$3" 2>/dev/null) || true
      ;;
  esac
  rm -rf "$profile"
  local ms rss libs engine
  if [ "$2" = first-map ]; then ms=$(awk '/^first_map_ms/{print $2}' <<<"$out"); else ms=$(awk '/^shown_ms/{print $2}' <<<"$out"); fi
  rss=$(awk '/^rss_kb/{print $2}' <<<"$out")
  libs=$(awk '/^mapped_libraries/{print $2}' <<<"$out")
  engine=$(awk '/^mapped_named/{print $2}' <<<"$out")
  [ -n "$ms" ] || { rss=""; libs=""; engine=""; }
  echo "${ms:-NA} ${rss:-NA} ${libs:-NA} ${engine:-NA}"
}

for series in first-map:nestova first-map:nheko sign-in:nestova signed-in:nestova; do : >"$work/$series"; done
printf "%-4s %-10s %-8s %10s %10s %10s %7s\n" run mode program ms rss_kb libraries engine
for i in $(seq "$runs"); do
  for series in first-map:nestova first-map:nheko sign-in:nestova signed-in:nestova; do
    mode=${series%%:*} program=${series##*:}
    [ "$program" = nestova ] && command=$client || command=nheko
    result=$(measure "$i" "$mode" "$command")
    echo "$result" >>"$work/$series"
    printf "%-4s %-10s %-8s %10s %10s %10s %7s\n" "$i" "$mode" "$program" $result
  done
done

failed=$(cat "$work/sign-in:nestova" "$work/signed-in:nestova" | awk '$1 == "NA"' | wc -l)
python3 - "$work" <<'PY'
import statistics, sys
# engine: None for all runs, else only the runs that had the media engine mapped (1) or not (0).
def load(name, engine=None):
    times, rss, libs = [], [], []
    for line in open(f"{sys.argv[1]}/{name}"):
        m, r, l, e = line.split()
        if engine is not None and e != str(engine): continue
        if m != "NA": times.append(float(m))
        if r not in ("NA", "-1"): rss.append(float(r))
        if l not in ("NA", "-1"): libs.append(float(l))
    return times, rss, libs
def med(v): return statistics.median(v) if v else float("nan")
rows = [("first window", "nestova", "first-map:nestova", None), ("first window", "nheko", "first-map:nheko", None),
        ("sign-in page", "nestova", "sign-in:nestova", None), ("signed-in shell", "nestova", "signed-in:nestova", None),
        ("  no soundtrack", "nestova", "signed-in:nestova", 0), ("  one playing", "nestova", "signed-in:nestova", 1)]
print()
print(f"{'from start to':18}{'program':9}{'median ms':>10}{'RSS 5 s after (MiB)':>21}{'libraries':>10}{'runs':>6}")
data = {}
for label, program, name, engine in rows:
    t, r, l = load(name, engine)
    data[(name, engine)] = (med(t), med(r))
    print(f"{label:18}{program:9}{med(t):10.0f}{med(r)/1024:21.1f}{med(l):10.0f}{len(t):6}")
(ct, cr), (nt, nr) = data[("first-map:nestova", None)], data[("first-map:nheko", None)]
print(f"{'first window':18}{'ratio':9}{ct/nt:10.2f}{cr/nr:21.2f}")
for label, engine in (("signed-in shell", None), ("  no soundtrack", 0), ("  one playing", 1)):
    (st, sr) = data[("signed-in:nestova", engine)]
    print(f"{label:18}{'/ nheko':9}{st/nt:10.2f}{sr/nr:21.2f}   (the shell against nheko's first window)")
(_, quiet), (_, playing) = data[("signed-in:nestova", 0)], data[("signed-in:nestova", 1)]
print(f"{'media engine':18}{'cost':9}{'':10}{(playing - quiet)/1024:21.1f}   (RSS of a run that plays a soundtrack over one that does not)")
PY
if [ "$failed" -gt 0 ]; then
  echo "startup: $failed run(s) did not show the awaited screen (see NA above)" >&2
  exit 1
fi
