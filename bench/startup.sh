#!/usr/bin/env bash
# Start-up benchmark, the same external way for the client and for Debian's nheko (a Qt chat
# client): on a private X server, the time from process start to its first mapped top-level
# window, and the resident memory (the process and its children) 5 s after that window was
# mapped, when start-up is over. Every run gets a fresh profile and a fresh X server; the
# programs take turns. Prints each run, then medians and the client/nheko ratios.
#   bench/startup.sh [runs]        (default 7 runs of each)
set -euo pipefail
cd "$(dirname "$0")/.."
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
cmake --build "$BUILD_DIR" --target nestova app nestova_sample_backend first_window_probe

work=$(mktemp -d)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# The client talks to the local sample backend, so that nothing waits on a network.
"$BUILD_DIR/nestova_sample_backend" --quiet --env-file "$work/env" &
pids+=("$!")
for _ in $(seq 300); do [ -s "$work/env" ] && break; sleep 0.1; done
[ -s "$work/env" ] || { echo "startup: the sample backend did not start" >&2; exit 1; }
set -a; . "$work/env"; set +a

# One run: a fresh X server and profile; prints "<first map ms> <rss kB>".
measure() {
  local profile="$work/profile-$1-$2"
  mkdir -p "$profile/runtime" && chmod 700 "$profile/runtime"
  coproc XVFB { exec Xvfb -displayfd 1 -screen 0 1400x900x24 -nolisten tcp 2>/dev/null; }
  local xvfb_pid=$XVFB_PID display
  read -r -t 30 display <&"${XVFB[0]}"
  local out
  out=$(env DISPLAY=":$display" QT_QPA_PLATFORM=xcb HOME="$profile" XDG_CONFIG_HOME="$profile/.config" \
          XDG_DATA_HOME="$profile/.local/share" XDG_CACHE_HOME="$profile/.cache" XDG_RUNTIME_DIR="$profile/runtime" \
          "$BUILD_DIR/first_window_probe" --timeout-ms 60000 --rss-after-map-ms 5000 -- "${@:3}" 2>/dev/null) || true
  kill "$xvfb_pid" 2>/dev/null || true
  wait "$xvfb_pid" 2>/dev/null || true
  local map rss
  map=$(awk '/^first_map_ms/{print $2}' <<<"$out")
  rss=$(awk '/^rss_kb/{print $2}' <<<"$out")
  echo "${map:-NA} ${rss:-NA}"
}

: >"$work/nestova" ; : >"$work/nheko"
printf "%-4s %-8s %14s %10s\n" run program first_map_ms rss_kb
for i in $(seq "$runs"); do
  for program in nestova nheko; do
    if [ "$program" = nestova ]; then
      result=$(measure "$i" "$program" "$BUILD_DIR/nestova")
    else
      result=$(measure "$i" "$program" nheko)
    fi
    echo "$result" >>"$work/$program"
    printf "%-4s %-8s %14s %10s\n" "$i" "$program" $result
  done
done

python3 - "$work/nestova" "$work/nheko" <<'PY'
import statistics, sys
def load(path):
    maps, rss = [], []
    for line in open(path):
        m, r = line.split()
        if m != "NA": maps.append(float(m))
        if r not in ("NA", "-1"): rss.append(float(r))
    return maps, rss
(cm, cr), (nm, nr) = load(sys.argv[1]), load(sys.argv[2])
def med(v): return statistics.median(v) if v else float("nan")
print()
print(f"{'':10}{'first map (ms)':>16}{'RSS 5 s after (MiB)':>21}{'runs':>6}")
print(f"{'nestova':10}{med(cm):16.0f}{med(cr)/1024:21.1f}{len(cm):6}")
print(f"{'nheko':10}{med(nm):16.0f}{med(nr)/1024:21.1f}{len(nm):6}")
print(f"{'ratio':10}{med(cm)/med(nm):16.2f}{med(cr)/med(nr):21.2f}")
PY
