#!/usr/bin/env bash
# Kills the vault writer (SIGKILL) at random points of its stream of commits, again and again,
# and checks that the store then opens with exactly one whole state: the last one the writer
# reported, or the one it was writing. Stops at the first damaged store and keeps its folder.
#
#   tests/stress/run_vault_crash.sh [iterations=300] [seconds=900]
#
# Needs a build with -DNESTOVA_BUILD_STRESS=ON (BUILD_DIR, default build). Each writer goes on
# from the state the previous one left. The store is opened by the checker after half of the
# kills; otherwise the next writer is the first to open it, and one writer in six is killed
# while it opens (that opening repairs a row left behind by the previous kill).
set -uo pipefail
cd "$(dirname "$0")/../.."
iterations=${1:-300}
budget=${2:-900}
writer=${BUILD_DIR:-build}/tests/stress/vault_crash_writer
if [[ ! -x $writer ]]; then
  echo "missing $writer: configure with -DNESTOVA_BUILD_STRESS=ON and build" >&2
  exit 2
fi
export QT_QPA_PLATFORM=offscreen
folder=$(mktemp -d /tmp/vault-crash.XXXXXX)
out=$folder/writer.out
old=0 new=0 repaired=0 killed_opening=0 checks=0 done_iterations=0
last=0

damaged() {
  echo "DAMAGED in iteration $1: $2" >&2
  echo "store kept in $folder" >&2
  exit 1
}

# Accounts for a state found on opening: the last reported one or the one after it.
classify() { # iteration state repaired
  if (($2 == last)); then
    old=$((old + 1))
  elif (($2 == last + 1)); then
    new=$((new + 1))
    last=$2
  else
    damaged "$1" "the store holds state $2, the writer last reported $last"
  fi
  (($3 == 1)) && repaired=$((repaired + 1))
  return 0
}

start=$SECONDS
pending=0 # a kill whose outcome nobody has looked at yet
for ((i = 1; i <= iterations; i++)); do
  if ((SECONDS - start >= budget)); then
    echo "time budget of ${budget}s reached" >&2
    break
  fi
  # Emptied here, not by the writer's redirection, which may come after the first look below
  # and let the previous writer's lines pass for this one's.
  : >"$out"
  "$writer" write "$folder" >>"$out" 2>&1 &
  writer_pid=$!
  if ((pending == 1 && RANDOM % 6 == 0)); then
    # Killed somewhere in its opening transaction.
    sleep "$(printf '0.%03d' $((20 + RANDOM % 60)))"
    killed_opening=$((killed_opening + 1))
  else
    waited=0
    until grep -q $'\n' "$out" 2>/dev/null; do
      kill -0 "$writer_pid" 2>/dev/null || break
      if ((waited++ > 20000)); then
        kill -KILL "$writer_pid"
        damaged "$i" "the writer did not start"
      fi
      sleep 0.001
    done
    read -r word n repair < <(head -n 1 "$out")
    [[ $word == ready ]] || damaged "$i" "the writer did not open the store: $(cat "$out")"
    ((pending == 1)) && classify "$i" "$n" "$repair"
    ((n == last)) || damaged "$i" "the writer started from state $n, expected $last"
    # Then killed 0 to 300 ms into its stream of commits.
    sleep "$(printf '0.%03d' $((RANDOM % 301)))"
  fi
  kill -KILL "$writer_pid" 2>/dev/null
  wait "$writer_pid" 2>/dev/null
  if grep -qE '^(damaged|error)' "$out"; then
    damaged "$i" "the writer said: $(grep -E '^(damaged|error)' "$out")"
  fi
  reported=$(grep -E '^[0-9]+$' "$out" | tail -n 1)
  [[ -n $reported ]] && last=$reported
  pending=1

  if ((RANDOM % 2 == 0)); then
    result=$(timeout 30 "$writer" check "$folder" 2>&1)
    status=$?
    ((status == 0)) || damaged "$i" "the store did not open (exit $status): $result"
    read -r word n repair <<<"$result"
    [[ $word == state ]] || damaged "$i" "unexpected check output: $result"
    classify "$i" "$n" "$repair"
    checks=$((checks + 1))
    pending=0
  fi
  done_iterations=$i
done

echo "kills: $done_iterations in $((SECONDS - start))s ($killed_opening while the writer opened the store), last state $last"
echo "opened with the old state: $old, with the new state: $new (checker: $checks, next writer: $((old + new - checks)));" \
  "row one commit behind the secure store, repaired on opening: $repaired"
rm -rf "$folder"
