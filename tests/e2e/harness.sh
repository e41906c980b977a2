# Sourced by the end-to-end tests: a scratch folder removed on exit (with every process listed
# in `pids`), a private X server, and the local sample backend with its client settings loaded.
#   . harness.sh; start_display; start_backend <nestova_sample_backend>
# or, for a client driven on the X server with reduced motion: . harness.sh; start_world <backend>

work=$(mktemp -d)
# Runs a program with a Secret Service of its own (a private D-Bus session, a throwaway keyring).
with_keyring="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)/scripts/with-keyring"
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  # NESTOVA_WALK_KEEP=DIR keeps the walk's logs (client, backend, X server) there for a look.
  if [ -n "${NESTOVA_WALK_KEEP:-}" ]; then
    mkdir -p "$NESTOVA_WALK_KEEP" && cp "$work"/*.log "$work"/*.out "$NESTOVA_WALK_KEEP"/ 2>/dev/null || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT

# A private X server on a free display; it names the display once it is ready.
start_display() {
  coproc XVFB { exec Xvfb -displayfd 1 -screen 0 1400x900x24 -nolisten tcp 2>"$work/xvfb.log"; }
  pids+=("$XVFB_PID")
  if ! read -r -t 30 display <&"${XVFB[0]}"; then
    echo "Xvfb did not start:"; cat "$work/xvfb.log"; exit 1
  fi
  export DISPLAY=":$display"
  # The probe waits for the X server (and the backend, below) to be idle before each step.
  export NESTOVA_PROBE_WATCH_PIDS="${NESTOVA_PROBE_WATCH_PIDS:-} $XVFB_PID"
}

# The backend writes the client's settings once it listens; its own output goes to backend.log.
start_backend() {
  "$1" --quiet --env-file "$work/env" 2>"$work/backend.log" &
  pids+=("$!")
  export NESTOVA_PROBE_WATCH_PIDS="${NESTOVA_PROBE_WATCH_PIDS:-} $!"
  for _ in $(seq 300); do
    [ -s "$work/env" ] && break
    kill -0 "${pids[-1]}" 2>/dev/null || { echo "the sample backend ended"; cat "$work/backend.log"; exit 1; }
    sleep 0.1
  done
  [ -s "$work/env" ] || { echo "the sample backend did not start"; exit 1; }
  set -a; . "$work/env"; set +a
}

# The X server and the backend, with the client set to draw on that server without animations.
start_world() {
  start_display
  start_backend "$1"
  export QT_QPA_PLATFORM=xcb NESTOVA_REDUCED_MOTION=1
}

# A fresh profile under the scratch folder whose first-run intro and terms are done; `prefs`
# prints its preferences.
fresh_profile() {
  local home="$work/$1"
  export HOME="$home" XDG_CONFIG_HOME="$home/.config" XDG_DATA_HOME="$home/.local/share" \
    XDG_CACHE_HOME="$home/.cache" XDG_RUNTIME_DIR="$home/runtime"
  mkdir -p "$XDG_CONFIG_HOME/Nestova/Nestova" "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
  printf '{ "campusIntroDone": true, "campusTermsAccepted": true }\n' >"$XDG_CONFIG_HOME/Nestova/Nestova/preferences.json"
}
prefs() { cat "$XDG_CONFIG_HOME/Nestova/Nestova/preferences.json"; }

# A zone (as TZ) where it is about noon now. The sample data are seeded relative to the backend's
# start (a conversation an hour old, a poll closing tonight); a client run in this zone sees no day
# boundary fall among them, whatever the time of day the walk runs at.
noon_zone() { printf 'NOON%+d' $(( 10#$(date -u +%H) - 12 )); }

# `check DESCRIPTION CONDITION`: evaluates the condition and remembers a failure in `fail`.
fail=0
check() { if ! eval "$2"; then echo "FAILED: $1"; fail=1; fi; }

# `shot_value OUTPUT NAME KEY`: from the probe's output, the value of KEY on the line of the
# screenshot whose file matches NAME.
shot_value() {
  awk -v f="$2" -v k="$3" '$1 == "screenshot" && $2 ~ f { for (i = 3; i < NF; i += 2) if ($i == k) print $(i + 1) }' <<<"$1"
}
