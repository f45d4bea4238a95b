#!/usr/bin/env bash
# The Linux program on a headless mutter (GNOME's compositor) of the test's own, inside the
# test run's network namespace and on a session bus of its own: the program finds GNOME's
# remote desktop service on the bus and keeps one session, and a full-screen probe client
# sees a phone's relative moves (five times the deltas, remainders kept), clicks, double
# click, drag, both wheels, named keys, shortcuts, media keys, the characters the layout
# types and, pasted through the session's clipboard, those it does not, the probe's own
# clipboard content put back. Mutter, the probe and the program run as nobody.
# Usage: mutter_e2e.sh orvane-tray wayland_probe
set -uo pipefail
exe=$(readlink -f "$1")
probe=$(readlink -f "$2")
here=$(cd "$(dirname "$0")" && pwd)
lib="$here/../../lib"
source "$here/../e2e_lib.sh"
source "$here/wayland_lib.sh"
wayland_test_needs mutter

fresh_user orvane-mutter-e2e
desk_setup orvane-mutter
port=18768
nobody_settings "$port"

# The bus address goes to a file the test reads; mutter runs on that bus.
start_nobody timeout 110 dbus-run-session -- bash -c \
  'echo "$DBUS_SESSION_BUS_ADDRESS" >"$XDG_RUNTIME_DIR/bus-address"; exec mutter --headless --wayland --no-x11 --virtual-monitor 1920x1080' \
  >"$desk/mutter.log" 2>&1
bus_up() { [ -S "$desk/run/wayland-0" ] && [ -s "$desk/run/bus-address" ]; }
wait_for 100 bus_up || { echo "FAIL: mutter did not start: $(tail -n 5 "$desk/mutter.log")"; exit 1; }
bus=$(cat "$desk/run/bus-address")
start_probe wayland-0 "$probe"

start_nobody DBUS_SESSION_BUS_ADDRESS="$bus" WAYLAND_DISPLAY=wayland-0 "$exe" >"$desk/stdout" 2>&1
pid=$started
wait_for 100 logged "server listening on" || { echo "FAIL: no 'server listening on' line: $(tail -n 5 "$log" "$desk/stdout")"; exit 1; }
logged "input: GNOME remote desktop" || fail "GNOME's remote desktop was not chosen: $(grep 'input:' "$log")"
# Mutter's virtual devices, made by the program's first events, reach the probe.
wait_for 50 seen 'seat caps 3' || fail "the virtual pointer and keyboard did not appear"

check_moves
# The wheels as notches: two up, one right, one down.
check_buttons 'button|discrete|motion' 'discrete 0 -1 discrete 0 -1 discrete 1 1 discrete 0 1'

check_layout_keys

kill -TERM "$pid"
wait_exit "$pid" || fail "the program ended with status $? after SIGTERM"
[ "$failures" = 0 ] && echo "PASS" || { echo "--- log"; cat "$log"; echo "--- probe"; tail -n 80 "$desk/probe.log"; }
exit $((failures > 0))
