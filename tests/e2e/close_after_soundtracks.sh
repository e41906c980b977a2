#!/usr/bin/env bash
# The real client against the local sample backend on a private X server, on a machine without a
# sound server or sound card (whatever this one has): a sample student signs in and stays on
# Home, where the soundtracks of the posts start and fail for want of an audio device as the
# window is wheeled and resized; the student's session has ended on the server meanwhile (a
# password reset revokes it), so Home's refresh is refused; then the window is closed as a window
# manager's close button does. The client must end by itself with exit status 0: no player's
# engine may take the app down or keep it running. Screenshots: <screenshot dir>/e2e-soundtracks-*.png.
#   close_after_soundtracks.sh <nestova> <nestova_sample_backend> <first_window_probe> <screenshot dir>
set -euo pipefail
client=$1 backend=$2 probe=$3 shots=$4
mkdir -p "$shots"
. "$(dirname "$0")/harness.sh"
start_world "$backend"
fresh_profile soundtracks
shot() { echo "--shot $shots/e2e-soundtracks-$1.png"; }
# No audio output the media engine may try finds anything to open.
export PIPEWIRE_REMOTE=nestova-no-sound-server PULSE_SERVER=unix:/nonexistent/nestova-no-sound-server \
  JACK_DEFAULT_SERVER=nestova-no-sound-server JACK_NO_START_SERVER=1 ALSA_CONFIG_PATH=/dev/null

# Once the shell's live socket has signed in, the student's sessions end on the server: a reset
# code is asked for (the backend prints it) and used. Home's soundtracks go on starting (and
# failing) as the window is wheeled and resized, and its refresh then finds the session ended.
email=tendai.moyo@example.com
api() { curl -s -H 'Content-Type: application/json' -d "$2" "$NESTOVA_API_ROOT$1"; }
end_session() {
  for _ in $(seq 1200); do
    grep -q 'authenticated as tendai' "$work/backend.log" && break
    sleep 0.1
  done
  api /auth/password/forgot "{\"email\":\"$email\"}" >"$work/forgot"
  code=
  for _ in $(seq 100); do
    code=$(sed -n "s/.*reset code for $email is \([0-9]*\).*/\1/p" "$work/backend.log" | tail -1)
    [ -n "$code" ] && break
    sleep 0.1
  done
  api /auth/password/reset "{\"email\":\"$email\",\"code\":\"$code\",\"password\":\"sample-tendai-2\"}" >"$work/reset"
}
end_session 2>"$work/end_session.log" &
pids+=("$!")

# Home's column at 1280 px: the wheel turns over its posts; a click beside it gives Home the
# keyboard for the refresh (F5).
# Each step waits for what the next one needs: the shell with its live socket signed in, the
# soundtrack of the post in the middle of the window failing (the client's own line, in its
# output) on Home and wherever the wheel brings a post with a soundtrack there (the second turn
# down, and back at the top), the posts the first turn moves, the password reset reaching the
# backend before the refresh, and Home's refresh refused (the client's line for it). Where the
# window is resized nothing tells when its layout is done, and a short settle stays. The screen
# then settles only once the client and the backend are idle. (What a soundtrack's button shows
# once it failed depends on whether Home had loaded before the session ended: it is not awaited.)
log="$work/backend.log" client_log="$work/client.log"
failed="$client_log:audio output initialization failed"
status=0
# shellcheck disable=SC2046,SC2086
out=$("$with_keyring" "$probe" --timeout-ms 200000 --screenshot "$shots/e2e-soundtracks-login.png" \
        --type "tendai" --key Tab --type "sample-tendai" --key Return --wait-new 150000 --wait-log "$log:authenticated as tendai" \
        --wait-log "$failed" $(shot home) \
        --scroll 760,500,6 --wait-new 50000 --scroll 760,500,6 --wait-log-next "$failed" \
        --scroll 760,500,-12 --wait-log-next "$failed" \
        --resize 800,720 --wait-ms 300 --resize 1280,720 --wait-ms 300 --resize 800,720 --wait-ms 300 \
        --resize 1280,720 --wait-ms 300 --wait-log "$log:password reset of tendai" \
        --click 330,400 --key F5 --wait-log-next "$client_log:home posts failed" $(shot refreshed) \
        --close 30000 -- "$client" 2>"$client_log") || status=$?
echo "$out"

failures=$(grep -c 'audio output initialization failed' "$work/client.log" || true)
echo "soundtracks whose audio output failed: $failures"
check "the soundtracks started and failed for want of an audio device" "[ $failures -ge 1 ]"
check "the password reset ended the session on the server" "[ \"\$(cat '$work/reset' 2>/dev/null)\" = '{}' ]"
check "Home's refresh found the session ended" "grep -q 'the refresh was refused with 401' '$work/client.log'"
check "the client ended once its window was closed" "! grep -q '^still_running_after_close' <<<\"\$out\""
check "the client exited with status 0" "grep -qx 'exit_code 0' <<<\"\$out\""
check "no memory error was reported" "! grep -q 'ERROR: AddressSanitizer' '$work/client.log'"
check "the probe saw no failure" "[ $status = 0 ]"
if [ "$fail" != 0 ]; then
  echo "--- client output"; grep -v '^ALSA lib' "$work/client.log"
  echo "--- backend log"; cat "$work/backend.log"
  echo "--- session end"; cat "$work/forgot" "$work/reset" "$work/end_session.log" 2>/dev/null || true
fi
exit "$fail"
