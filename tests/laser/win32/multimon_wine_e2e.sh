#!/usr/bin/env bash
# The Windows program's laser dot on three monitors under Wine (on tests/lib/with-xorg-dummy,
# in a Wine prefix of its own that sees that display's monitors): with Automatic "laser on"
# puts it at the projector's centre; a pick in the tray's "Laser screen" submenu (keys on
# the menu opened from the icon) moves it to the side monitor and is still in force after a
# restart; gyro moves stop at that monitor's edges; turning its output off moves the dot to
# the projector (Wine sends no WM_DISPLAYCHANGE for it), turning it on brings it back.
# Usage: multimon_wine_e2e.sh orvane-tray.exe
set -uo pipefail
exe=$(readlink -f "$1")
lib="$(cd "$(dirname "$0")/../../lib" && pwd)"
source "$lib/xscreen.sh"
source "$lib/multimon.sh"
source "$(dirname "$0")/../../app/win32/tray_lib.sh"
[ "${ORVANE_IN_NETNS:-}" = 1 ] || { echo "SKIP: runs only inside scripts/in-netns"; exit 77; }

work=$(mktemp -d /tmp/orvane-multimon-wine.XXXXXX)
# A prefix of its own: Wine's desktop process reads the monitors of the display it starts on.
export WINEPREFIX="$work/prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
cleanup() {
  wineserver -k >/dev/null 2>&1
  rm -rf "$work"
}
trap cleanup EXIT
trap "exit 130" INT TERM
mkdir -p "$WINEPREFIX"
wineserver -p
wineboot -i >"$work/wineboot.log" 2>&1 || { echo "FAIL: wineboot: $(tail -n 5 "$work/wineboot.log")"; exit 1; }
dir="$WINEPREFIX/drive_c/users/$(whoami)/AppData/Roaming/orvane"
log="$dir/server.log"
mkdir -p "$dir"
port=18795
printf '{\n  "startOnBoot": false,\n  "autoRun": true,\n  "port": %d\n}\n' "$port" >"$dir/settings.json"
xsetroot -solid '#3366cc'

listening() { (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; }
start_program() {
  wine "$exe" >/dev/null 2>&1 &
  wait_for 600 listening || { echo "FAIL: the program does not listen: $(tail -n 5 "$log")"; exit 1; }
}
stop_program() { wine taskkill /f /im orvane-tray.exe >/dev/null 2>&1; wait_for 100 bash -c "! (exec 3<>/dev/tcp/127.0.0.1/$port) 2>/dev/null"; }
say() { /usr/bin/python3 "$lib/phone.py" "$port" 0.2 "$@" >/dev/null || fail "the phone could not send: $*"; }
expect_dot() {
  local c
  c=$(monitor_centre "$1")
  wait_for 100 dot_at $c || fail "$2: the dot is at '${seen:-nowhere}', not at $1's centre ($c)"
}
# Whether a popup menu of the program shows (the laser dot, also its window, has a name).
popup_open() {
  local id
  for id in $(xwininfo -root -tree | grep -F '(has no name): ("orvane-tray.exe"' | awk '{print $1}'); do
    [[ $(xwininfo -id "$id") == *"Map State: IsViewable"* ]] && return 0
  done
  return 1
}
popup_closed() { ! popup_open; }
# "Laser screen" is the menu's 7th item (after the status lines, Stop Server, Start on
# boot and the two phone items; the hidden ones do not count).
kLaserScreenItem=7
# Opens the menu from the icon (Wine's own tray window) and walks to the submenu's entry $1
# (1: Automatic, 2 on: the monitors in Windows' order) with the keys, as a person would.
pick_screen() {
  local keys=() x y
  read -r x y <<<"$(window_origin "$(tray_window)")"
  for _ in $(seq 1 "$kLaserScreenItem"); do keys+=(Down); done
  keys+=(Right)  # opens the submenu on "Automatic"
  for _ in $(seq 2 "$1"); do keys+=(Down); done
  for _ in 1 2 3; do
    xdotool mousemove $((x + 9)) $((y + 9)) click 3
    wait_for 50 popup_open || continue
    xdotool key "${keys[@]}" Return
    wait_for 50 popup_closed && return 0
    xdotool key Escape Escape
    wait_for 50 popup_closed
  done
  return 1
}

# 1. Automatic: the projector.
start_program
wait_for 100 tray_shown || fail "no tray icon"
say '{"type":"laser","state":"on"}'
expect_dot DUMMY1 "Automatic"

# 2. The side monitor picked in the tray (DISPLAY1 is the laptop, 2 the projector, 3 the side).
pick_screen 4 || fail "the tray menu did not take the pick"
expect_dot DUMMY2 "picked in the tray"
grep -F 'DISPLAY#' "$dir/laser-screen.json" >/dev/null || fail "not remembered by the device path: $(cat "$dir/laser-screen.json" 2>&1)"

# 3. Gyro moves stop at the side monitor's edges.
say '{"type":"gyro","pitch":10,"yaw":-10}'
wait_for 100 dot_at 3993 1193 || fail "far right and down: the dot is at '${seen:-nowhere}', not (3993,1193)"
say '{"type":"gyro","pitch":-20,"yaw":20}'
wait_for 100 dot_at 3207 607 || fail "far left and up: the dot is at '${seen:-nowhere}', not (3207,607)"

# 4. A restart keeps the pick.
stop_program
start_program
say '{"type":"laser","state":"on"}'
expect_dot DUMMY2 "after a restart"

# 5. The side monitor's output off, then on again, while the dot shows.
xrandr --output DUMMY2 --off
expect_dot DUMMY1 "the side monitor turned off"
xrandr --fb 4000x1200 --output DUMMY2 --mode 800x600 --pos 3200x600
expect_dot DUMMY2 "the side monitor turned on again"
stop_program
logged "laser screen:" && fail "the choice's file was reported: $(grep -F 'laser screen' "$log")"

[ "$failures" = 0 ] && echo "the dot followed Automatic, the tray's pick, a restart and the side monitor's output"
[ "$failures" = 0 ]
