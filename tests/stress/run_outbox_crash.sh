#!/usr/bin/env bash
# Kills lives of the outbox (SIGKILL) again and again while they queue messages and moments with
# photos, replay them against their in-process server and purge a chat the server erased, then
# checks that no queued task was lost and no message reached the server under two client ids (or under another id
# than its task's), and that no moment was left queued without its photos or reached the server
# without all of them. Most lives are killed from outside after a random delay; one in four at an
# exact point inside (a vault commit, an enqueue not yet noted, a message the server logged,
# the outbox purge). Every 50 kills the checker replays what is left and checks; a new folder
# starts after each check.
# Stops at the first broken folder and keeps it.
#
#   tests/stress/run_outbox_crash.sh [kills=300] [seconds=900]
#
# Needs a build with -DNESTOVA_BUILD_STRESS=ON (BUILD_DIR, default build).
set -uo pipefail
cd "$(dirname "$0")/../.."
kills=${1:-300}
budget=${2:-900}
writer=${BUILD_DIR:-build}/tests/stress/outbox_crash_writer
if [[ ! -x $writer ]]; then
  echo "missing $writer: configure with -DNESTOVA_BUILD_STRESS=ON and build" >&2
  exit 2
fi
export QT_QPA_PLATFORM=offscreen
root=$(mktemp -d /tmp/outbox-crash.XXXXXX)
folder=$root/0
mkdir -p "$folder"
out=$root/writer.out
checks=0 inside=0 outside=0 lived=0 messages=0 tasks=0 moments=0 done_kills=0

broken() {
  echo "BROKEN after kill $1: $2" >&2
  echo "folder kept in $folder" >&2
  exit 1
}

check() { # kill number
  result=$(timeout 120 "$writer" check "$folder" 2>&1)
  status=$?
  ((status == 0)) || broken "$1" "$result (exit $status)"
  read -r word summary <<<"$result"
  [[ $word == ok ]] || broken "$1" "unexpected check output: $result"
  for part in $summary; do
    case $part in
      messages=*) messages=$((messages + ${part#messages=})) ;;
      tasks=*) tasks=$((tasks + ${part#tasks=})) ;;
      moments=*) moments=$((moments + ${part#moments=})) ;;
    esac
  done
  checks=$((checks + 1))
  folder=$root/$checks
  mkdir -p "$folder"
}

start=$SECONDS
for ((i = 1; i <= kills; i++)); do
  if ((SECONDS - start >= budget)); then
    echo "time budget of ${budget}s reached" >&2
    break
  fi
  : >"$out"
  if ((RANDOM % 4 == 0)); then
    case $((RANDOM % 4)) in
      # A life commits some 25 to 40 times (sent messages' completions are folded into one
      # commit), so that most of these points lie inside it.
      0) point="change $((1 + RANDOM % 40))" ;;
      1) point="enqueued $((1 + RANDOM % 18))" ;;
      2) point="receive $((1 + RANDOM % 12))" ;;
      3) point="purge 0" ;;
    esac
    # shellcheck disable=SC2086
    timeout 120 "$writer" live "$folder" $point >>"$out" 2>&1
    status=$?
    if ((status == 137)); then
      inside=$((inside + 1))
    elif grep -q '^lived' "$out"; then
      lived=$((lived + 1)) # the point lay beyond this life
    else
      broken "$i" "the life ended with $status: $(cat "$out")"
    fi
  else
    "$writer" live "$folder" >>"$out" 2>&1 &
    pid=$!
    sleep "$(printf '%d.%03d' $((RANDOM % 2)) $((RANDOM % 1000)))"
    if kill -KILL "$pid" 2>/dev/null; then
      outside=$((outside + 1))
    else
      lived=$((lived + 1))
    fi
    wait "$pid" 2>/dev/null
    if grep -qE '^error' "$out"; then
      broken "$i" "the life said: $(grep -E '^error' "$out")"
    fi
  fi
  done_kills=$i
  ((i % 50 == 0)) && check "$i"
done
check "$done_kills"

echo "lives: $done_kills in $((SECONDS - start))s (killed from outside: $outside, at a point inside: $inside," \
  "ended without a kill: $lived); checks: $checks, messages received: $messages, tasks reported: $tasks, moments reported: $moments"
rm -rf "$root"
