#!/usr/bin/env bash
# The laser dot on three monitors, natively (on tests/lib/with-xorg-dummy): with Automatic
# "laser on" puts it at the projector's centre; a pick in the tray's "Laser screen" submenu
# (through a tray host of the test's own) moves it to the side monitor and is still in force
# after a restart; gyro moves stop at that monitor's edges; turning its output off moves the
# dot to the projector, turning it on again brings it back.
# Usage: multimon_e2e.sh orvane-tray sni_host_check test_bus.conf orvane-phone
set -uo pipefail
exe=$(readlink -f "$1")
check=$(readlink -f "$2")
conf=$(readlink -f "$3")
phone=$(readlink -f "$4")
lib="$(dirname "$0")/../../lib"
source "$(dirname "$0")/../../linux/e2e_lib.sh"
source "$lib/multimon.sh"
# The program starts its server: never outside a namespace of the test run's own.
[ "${ORVANE_IN_NETNS:-}" = 1 ] || { echo "SKIP: runs only inside scripts/in-netns"; exit 77; }

fresh_user orvane-multimon
port=18796
printf '{\n  "startOnBoot": false,\n  "autoRun": true,\n  "port": %d\n}\n' "$port" >"$settings"
pids=()
pid=""
cleanup() {
  [ -n "$pid" ] && kill "$pid" 2>/dev/null
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null; done
  wait 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
trap "exit 130" INT TERM

dbus-daemon --config-file="$conf" --address="unix:path=$XDG_RUNTIME_DIR/bus" --nofork --print-address=3 \
  3>"$work/address" 2>"$work/bus.log" &
pids+=($!)
wait_for 100 test -s "$work/address" || { echo "FAIL: no test bus: $(cat "$work/bus.log")"; exit 1; }
bus=$(head -n 1 "$work/address")
export DBUS_SESSION_BUS_ADDRESS="$bus"
xsetroot -solid '#3366cc'

port_open() { (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; }
start_program() {
  "$exe" >>"$work/stdout" 2>&1 &
  pid=$!
  wait_for 200 port_open || { echo "FAIL: the program does not listen: $(tail -n 5 "$log")"; exit 1; }
}
stop_program() {
  kill -TERM "$pid" 2>/dev/null
  wait_exit "$pid"
  local st=$?
  [ $st = 0 ] || fail "after SIGTERM the program ended with $st: $(tail -n 30 "$work/stdout")"
  pid=""
}
say() { "$phone" "127.0.0.1:$port" "$@" >/dev/null || fail "the phone could not send: $*"; }
# expect_dot MONITOR WHAT: the dot reaches MONITOR's centre (bounded wait).
expect_dot() {
  local c
  c=$(monitor_centre "$1")
  wait_for 100 dot_at $c || fail "$2: the dot is at '${seen:-nowhere}', not at $1's centre ($c)"
}

# 1. Automatic, with a tray host: the projector.
"$check" watch "$bus" "$work/ready1" >"$work/check1" 2>&1 &
host=$!
pids+=($host)
wait_for 100 test -e "$work/ready1" || fail "the tray host did not start"
start_program
wait_for 200 grep -F "menu ready" "$work/check1" >/dev/null || fail "no menu: $(cat "$work/check1")"
say "laser on"
expect_dot DUMMY1 "Automatic"
kill "$host"

# 2. The side monitor picked in the tray.
"$check" pick=DUMMY2 "$bus" "$work/ready2" >"$work/check2" 2>&1 &
picker=$!
wait_exit "$picker"
st=$?
# wait_exit allows 15 s: the host may still be clicking; give it its own bound.
if [ $st = 124 ]; then wait_for 300 bash -c "! kill -0 $picker 2>/dev/null"; wait "$picker"; st=$?; fi
[ $st = 0 ] || fail "the pick in the tray: $(cat "$work/check2")"
grep -F "Automatic (DUMMY1) ( ) | DUMMY0 (1920x1080 at 0,120) ( ) | DUMMY1 (1280x1024 at 1920,0) ( ) | DUMMY2 (800x600 at 3200,600) (*)" \
  "$work/check2" >/dev/null || fail "the submenu after the pick: $(cat "$work/check2")"
expect_dot DUMMY2 "picked in the tray"
grep -F '"screen": "DUMMY2"' "$dir/laser-screen.json" >/dev/null || fail "not remembered: $(cat "$dir/laser-screen.json")"

# 3. Gyro moves stop at the side monitor's edges (far right and down, then far left and up).
say "gyro 10 -10"
wait_for 100 dot_at 3993 1193 || fail "far right and down: the dot is at '${seen:-nowhere}', not (3993,1193)"
say "gyro -20 20"
wait_for 100 dot_at 3207 607 || fail "far left and up: the dot is at '${seen:-nowhere}', not (3207,607)"

# 4. A restart keeps the pick (no tray host now: the program runs without one).
stop_program
start_program
say "laser on"
expect_dot DUMMY2 "after a restart"

# 5. The side monitor's output off: the projector; on again: back.
xrandr --output DUMMY2 --off
expect_dot DUMMY1 "the side monitor turned off"
xrandr --fb 4000x1200 --output DUMMY2 --mode 800x600 --pos 3200x600
expect_dot DUMMY2 "the side monitor turned on again"
stop_program
logged "laser screen:" && fail "the choice's file was reported: $(grep -F 'laser screen' "$log")"

[ "$failures" = 0 ] && echo "the dot followed Automatic, the tray's pick, a restart and the side monitor's output"
[ "$failures" = 0 ]
