#!/usr/bin/env bash
# The Linux program on the test's own X display, inside the test's network namespace:
# start-up with the settings of a fresh user folder, the login-start entry, the listener and
# its advertisement, a phone moving the cursor by five times its deltas and showing the red
# laser dot, a phone's clicks, scrolling and typing seen by an X client, a second copy, and
# SIGTERM. Runs under scripts/with-xvfb.
# Usage: program_e2e.sh orvane-tray linux_phone_x11_test
set -uo pipefail
exe=$(readlink -f "$1")
phone_x11=$(readlink -f "$2")
here=$(cd "$(dirname "$0")" && pwd)
lib="$here/../lib"
source "$here/e2e_lib.sh"
# The program advertises by multicast: never outside a namespace of the test run's own.
[ "${ORVANE_IN_NETNS:-}" = 1 ] || { echo "SKIP: runs only inside scripts/in-netns"; exit 77; }

# No session bus: the program runs without a tray (sni_e2e.sh covers the tray).
fresh_user orvane-linux-e2e
entry="$XDG_CONFIG_HOME/autostart/orvane.desktop"
port=18765
printf '{\n  "startOnBoot": true,\n  "autoRun": true,\n  "port": %d\n}\n' "$port" >"$settings"

laser_dot() { laser_window OrvaneLaserOverlay; }

"$exe" >"$work/stdout" 2>&1 &
pid=$!
cleanup() { kill "$pid" 2>/dev/null; wait "$pid" 2>/dev/null; rm -rf "$work"; }
trap cleanup EXIT

wait_for 100 logged "server listening on" || fail "no 'server listening on' line: $(cat "$log" "$work/stdout" 2>/dev/null | tail -n 5)"
logged ":$port" || fail "not listening on port $port: $(grep listening "$log")"
grep -F "server listening on" "$work/stdout" >/dev/null || fail "the log does not reach standard output"
logged "no tray icon on this desktop" || fail "no line saying the program runs without a tray"
logged "tray icon unavailable" && fail "an icon was looked for without a tray"
wait_for 50 test -f "$entry" || fail "no autostart entry at $entry"
grep -Fx "Exec=\"$exe\"" "$entry" >/dev/null || fail "autostart entry does not start $exe: $(cat "$entry" 2>/dev/null)"
ad=$(/usr/bin/python3 "$lib/browse.py" 10)
[[ $ad == *"._orvane._tcp.local. $port "*"product=Orvane"* ]] || fail "advertisement not found: '$ad'"

# A phone: the greeting names Linux, motion moves the X cursor five times its deltas, the
# laser shows its red dot.
xdotool mousemove 400 300
out=$(/usr/bin/python3 "$lib/phone.py" "$port" 0.5 '{"type":"move","x":10,"y":4}' '{"type":"laser","state":"on"}' \
  '{"type":"gyro","action":"calibrate"}' 2>&1)
[[ $out == *'"type":"welcome"'* && $out == *'linux'* ]] || fail "no Linux welcome from the server: $out"
eval "$(xdotool getmouselocation --shell)"
[ "$X" = 450 ] && [ "$Y" = 320 ] || fail "cursor at ($X,$Y), not (450,320)"
if wait_for 50 laser_dot >/dev/null; then
  read -r lx ly < <(window_origin "$(laser_dot)")
  [ "$lx" = 953 ] && [ "$ly" = 533 ] || fail "laser dot at ($lx,$ly), not centred"
  centre=$(pixel $((lx + 7)) $((ly + 7)))
  [ "$centre" = "255 0 0" ] || fail "laser dot centre is '$centre', not red"
else
  fail "no laser dot window"
fi

# A web page's requests (a POST and a WebSocket upgrade, each carrying a hello, a move and a
# key) are closed after the greeting with no reply, move nothing, and are logged once.
app_code=$(grep -o '"appCode":"[^"]*"' <<<"$out" | head -n 1 | cut -d'"' -f4)
connected_before=$(grep -c "client connected" "$log")
browser=$(python3 "$lib/browser_request.py" "$port" "$app_code" '{"type":"move","x":30,"y":30}' \
  '{"type":"key","key":"a"}' 2>&1)
[ "$browser" = $'closed after 2 lines\nclosed after 2 lines' ] || fail "a web page's request was not closed at once: $browser"
eval "$(xdotool getmouselocation --shell)"
[ "$X" = 450 ] && [ "$Y" = 320 ] || fail "a web page's request moved the cursor to ($X,$Y)"
[ "$(grep -c "client connected" "$log")" = "$connected_before" ] || fail "a web page's hello was let in"
[ "$(grep -c "closed a connection that speaks HTTP: a web page may be trying to control this computer" "$log")" = 1 ] ||
  fail "the closed web requests were not logged once: $(grep -F HTTP "$log")"

# Every socket, eventfd and pipe the program holds (a phone connected, the X connections of
# input and laser, the advertisement) is closed on exec: a folder browser it starts keeps none.
# (What this script passed on to the program is not the program's.)
given=" $(for f in /proc/$$/fd/*; do printf '%s ' "$(readlink "$f")"; done)"
exec 3<>"/dev/tcp/127.0.0.1/$port"
sleep 0.3
for f in /proc/$pid/fdinfo/*; do
  what=$(readlink "/proc/$pid/fd/${f##*/}") || continue
  [[ $what == socket:* || $what == anon_inode:* || $what == pipe:* ]] || continue
  [[ $given == *" $what "* ]] && continue
  flags=$(awk '/^flags:/ {print $2}' "$f")
  (( (8#${flags:-0} & 8#2000000) != 0 )) || fail "descriptor ${f##*/} ($what) would pass to a child"
done
exec 3>&-

# A phone clicks, scrolls and types (a character outside ASCII and emoji among it); an X
# client of the test's own, holding the focus under the pointer, sees every event.
ORVANE_E2E_PORT=$port "$phone_x11" || fail "the phone's clicks, scrolling or typing did not arrive as sent"

# A second copy ends at once with status 0 and writes nothing.
before=$(md5sum <"$log")
timeout 20 "$exe" >/dev/null 2>&1
status=$?
[ "$status" = 0 ] || fail "second copy ended with status $status"
[ "$(md5sum <"$log")" = "$before" ] || fail "second copy wrote to the log: $(tail -n 3 "$log")"

# SIGTERM quits as the menu's Quit does: the listener closes and the process ends with 0.
kill -TERM "$pid"
for _ in $(seq 1 100); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
if kill -0 "$pid" 2>/dev/null; then
  fail "still running 10 s after SIGTERM"
else
  wait "$pid"
  status=$?
  [ "$status" = 0 ] || fail "ended with status $status after SIGTERM"
fi
(exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null && fail "port $port still open after quitting"

[ "$failures" = 0 ] && echo "PASS" || { echo "--- log"; cat "$log"; }
exit $((failures > 0))
