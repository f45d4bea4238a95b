#!/usr/bin/env bash
# The Linux program on a headless gnome-shell of the test's own, inside the test run's
# network namespace, on a session bus of its own and a private bus standing in for the system
# bus (gnome-shell needs one at start). First without the project's shell extension enabled:
# the program says why in its log and shows the X11 dot through XWayland. Then with it
# enabled: the extension draws the dot, which a screenshot (Mutter's ScreenCast through
# PipeWire) finds where the phone's gyro put it above the full-screen probe window, and a
# click on it reaches the probe; and GNOME's remote desktop carries the phone's relative
# moves, clicks, double click, drag, both wheels, keys, shortcuts, media keys and the
# characters the layout types, as on mutter. Everything runs as nobody.
# Usage: gshell_e2e.sh orvane-tray wayland_probe
set -uo pipefail
exe=$(readlink -f "$1")
probe=$(readlink -f "$2")
here=$(cd "$(dirname "$0")" && pwd)
lib="$here/../../lib"
uuid=orvane-laser@orvane-server
extension="$here/../../../packaging/gnome-shell/$uuid"
source "$here/../e2e_lib.sh"
source "$here/wayland_lib.sh"
wayland_test_needs gnome-shell pipewire wireplumber gst-launch-1.0

fresh_user orvane-gshell-e2e
pid=0
desk_setup orvane-gshell
mkdir -p "$desk/home/.local/share/gnome-shell/extensions"
# Installed for the user, as the package installs it for everyone.
cp -r "$extension" "$desk/home/.local/share/gnome-shell/extensions/"
port=18769
nobody_settings "$port"

# start_shell NAME [ARGS...]: a private system bus, then gnome-shell with ARGS on a session
# bus of its own, up when its Wayland socket and the bus address are; $bus is the address.
# stop_shell ends both.
start_shell() {
  local name=$1
  shift
  rm -f "$desk/run/bus-address" "$desk/run/system_bus"
  start_nobody timeout 100 dbus-daemon --session --nofork --address="unix:path=$desk/run/system_bus"
  system=$started
  wait_for 50 test -S "$desk/run/system_bus" || { echo "FAIL: the private system bus did not start"; exit 1; }
  start_nobody XDG_CURRENT_DESKTOP=GNOME XDG_SESSION_TYPE=wayland DBUS_SYSTEM_BUS_ADDRESS="unix:path=$desk/run/system_bus" \
    timeout 100 dbus-run-session -- bash -c \
    'echo "$DBUS_SESSION_BUS_ADDRESS" >"$XDG_RUNTIME_DIR/bus-address"; exec gnome-shell --headless --wayland --virtual-monitor 1920x1080 "$@"' \
    gnome-shell "$@" >"$desk/$name.log" 2>&1
  shell=$started
  bus_up() { [ -S "$desk/run/wayland-0" ] && [ -s "$desk/run/bus-address" ]; }
  wait_for 150 bus_up || { echo "FAIL: gnome-shell did not start: $(tail -n 5 "$desk/$name.log")"; exit 1; }
  bus=$(cat "$desk/run/bus-address")
}
stop_group() { kill -- "-$1" 2>/dev/null; wait "$1" 2>/dev/null; }
stop_shell() { stop_group "$shell"; stop_group "$system"; }
on_bus() { as_nobody DBUS_SESSION_BUS_ADDRESS="$bus" "$@"; }
# start_program [VAR=VALUE...]: the program on the shell's session, with a log of its own.
start_program() {
  [ -f "$log" ] && mv "$log" "$log.$pid"
  start_nobody DBUS_SESSION_BUS_ADDRESS="$bus" WAYLAND_DISPLAY=wayland-0 XDG_CURRENT_DESKTOP=GNOME "$@" "$exe" \
    >>"$desk/stdout" 2>&1
  pid=$started
  wait_for 100 logged "server listening on" || { echo "FAIL: no 'server listening on' line: $(tail -n 5 "$log" "$desk/stdout")"; exit 1; }
}
stop_program() {
  kill -TERM "$pid"
  wait_exit "$pid" || fail "the program ended with status $? after SIGTERM"
}

# 1. The extension installed but not enabled, XWayland running: the log says why, and the X11
# dot shows through XWayland, at the screen's centre.
start_shell fallback
shell_up() {
  on_bus timeout 5 gdbus call --session -d org.gnome.Shell -o /org/gnome/Shell \
    -m org.gnome.Shell.Extensions.GetExtensionInfo "$uuid" >/dev/null 2>&1
}
wait_for 100 shell_up || fail "GNOME Shell did not answer on its bus"
xwayland_up() { ls "$desk/run"/.mutter-Xwaylandauth.* >/dev/null 2>&1 && pgrep -s "$shell" -x Xwayland >/dev/null; }
wait_for 100 xwayland_up || fail "gnome-shell started no XWayland"
xdisplay=$(tr '\0' '\n' <"/proc/$(pgrep -s "$shell" -x Xwayland | head -n 1)/cmdline" | grep -m 1 '^:[0-9]*$')
xauth=$(ls "$desk/run"/.mutter-Xwaylandauth.* | head -n 1)
start_program DISPLAY="$xdisplay" XAUTHORITY="$xauth"
logged "laser: the GNOME Shell extension $uuid is not enabled; enable it once (gnome-extensions enable $uuid, or the Extensions app), then log out and in" ||
  fail "no line saying the extension is not enabled: $(grep 'laser' "$log")"
logged "laser: falling back to the X11 dot through XWayland" || fail "no line saying the X11 dot stands in"
phone '{"type":"laser","state":"on"}'
x11_dot() {
  as_nobody DISPLAY="$xdisplay" XAUTHORITY="$xauth" xwininfo -name "Orvane Laser Overlay" 2>/dev/null |
    tr -d ' ' | grep -x -e 'Absoluteupper-leftX:953' -e 'Absoluteupper-leftY:533' -e 'MapState:IsViewable' | wc -l |
    grep -qx 3
}
wait_for 50 x11_dot || fail "no X11 dot shown at (953,533) through XWayland"
stop_program
stop_shell

# 2. The extension enabled (as "gnome-extensions enable" does when the shell is not running),
# and two monitors: the primary Meta-0, 1920x1080, under the full-screen probe, and Meta-1,
# 1280x720, on its right. The shell draws the dot; no XWayland.
as_nobody timeout 20 dbus-run-session -- gsettings set org.gnome.shell enabled-extensions "['$uuid']" ||
  fail "gsettings could not enable the extension"
start_shell shell --no-x11 --virtual-monitor 1280x720
dot_up() { on_bus timeout 5 gdbus introspect --session -d org.kaltrop.OrvaneLaser -o /org/kaltrop/OrvaneLaser >/dev/null 2>&1; }
wait_for 100 dot_up || fail "the extension did not come up: $(grep -i -A3 orvane "$desk/shell.log" | head -n 20)"
start_nobody DBUS_SESSION_BUS_ADDRESS="$bus" timeout 100 pipewire >"$desk/pipewire.log" 2>&1
wait_for 100 test -S "$desk/run/pipewire-0" || fail "pipewire did not start: $(tail -n 3 "$desk/pipewire.log")"
start_nobody DBUS_SESSION_BUS_ADDRESS="$bus" timeout 100 wireplumber >"$desk/wireplumber.log" 2>&1
start_probe wayland-0 "$probe"
start_program
logged "laser: GNOME Shell extension $uuid" || fail "the extension was not chosen: $(grep 'laser' "$log")"
logged "input: GNOME remote desktop" || fail "GNOME's remote desktop was not chosen: $(grep 'input:' "$log")"
wait_for 50 seen 'seat caps 3' || fail "the virtual pointer and keyboard did not appear"
# gnome-shell starts in its overview, over the windows: Escape leaves it, and the probe gets
# the keyboard.
phone '{"type":"key","key":"escape"}'
wait_for 50 seen 'kbd-enter' || fail "the probe did not get the keyboard after Escape"

check_moves
check_buttons 'button|discrete|motion' 'discrete 0 -1 discrete 0 -1 discrete 1 1 discrete 0 1'
check_layout_keys

# dot_on CONNECTOR WIDTH HEIGHT X0 Y0 [X Y COLOUR]...: a screenshot of that monitor finds the
# 14x14 dot's top-left corner at (X0,Y0) in it (its rim blends with what lies under it, so
# the pure red may end a pixel inside), and these colours at those points. dot_off
# CONNECTOR WIDTH HEIGHT: no red on that monitor.
shot() { on_bus timeout 30 /usr/bin/python3 "$here/mutter_shot.py" "$desk/run/shot.ppm" "$@" >"$desk/shot.txt" 2>&1; }
dot_on() {
  local x=$4 y=$5 points=("$1" "$2" "$3") colours=""
  shift 5
  while [ $# -ge 3 ]; do points+=("$1" "$2"); colours+="$3 "; shift 3; done
  shot "${points[@]}" || return 1
  grep -E -q "^$colours""red [0-9]+ box ($x|$((x + 1)))\.\.($((x + 12))|$((x + 13))) ($y|$((y + 1)))\.\.($((y + 12))|$((y + 13)))\$" \
    "$desk/shot.txt"
}
dot_off() { shot "$@" && grep -q ' *red 0$' "$desk/shot.txt"; }
meta0=(Meta-0 1920 1080)
meta1=(Meta-1 1280 720)

# Automatic puts the dot on the monitor other than the primary: Meta-1's centre, then 180
# right and 90 down.
phone '{"type":"laser","state":"on"}' '{"type":"gyro","pitch":0.05,"yaw":-0.025}'
wait_for 20 dot_on "${meta1[@]}" 813 443 || fail "no dot at (813,443) of Meta-1: $(cat "$desk/shot.txt")"
# Meta-1 turned off: Mutter's signal brings the dot, unasked, to the centre of Meta-0, above
# the probe.
state=$(on_bus timeout 5 gdbus call --session -d org.gnome.Mutter.DisplayConfig -o /org/gnome/Mutter/DisplayConfig \
  -m org.gnome.Mutter.DisplayConfig.GetCurrentState)
serial=$(sed -E 's/^\(uint32 ([0-9]+),.*/\1/' <<<"$state")
mode=$(grep -o "('1920x1080@[0-9.]*'" <<<"$state" | head -n 1 | tr -d "('")
on_bus timeout 5 gdbus call --session -d org.gnome.Mutter.DisplayConfig -o /org/gnome/Mutter/DisplayConfig \
  -m org.gnome.Mutter.DisplayConfig.ApplyMonitorsConfig "$serial" 1 \
  "[(0, 0, 1.0, uint32 0, true, [('Meta-0', '$mode', @a{sv} {})])]" "@a{sv} {}" >"$desk/apply.txt" 2>&1 ||
  fail "Mutter did not turn Meta-1 off: $(cat "$desk/apply.txt")"
wait_for 20 dot_on "${meta0[@]}" 953 533 10 10 '#ffffff' || fail "the dot did not move to Meta-0's centre: $(cat "$desk/shot.txt")"

# There, 180 right and 90 down: red on the white full-screen probe window.
phone '{"type":"gyro","pitch":0.05,"yaw":-0.025}'
dot_shown() { dot_on "${meta0[@]}" 1133 623 10 10 '#ffffff' 1140 630 '#ff0000'; }
wait_for 20 dot_shown || fail "no dot at (1133,623) above the probe: $(cat "$desk/shot.txt")"
# Another program of the session cannot take the dot while the program has it.
on_bus timeout 5 gdbus call --session -d org.kaltrop.OrvaneLaser -o /org/kaltrop/OrvaneLaser \
  -m org.kaltrop.OrvaneLaser.Place 0 0 >"$desk/other.txt" 2>&1 && fail "another client moved the dot"
grep -q 'org.kaltrop.OrvaneLaser.Error.Busy' "$desk/other.txt" || fail "another client was not told busy: $(cat "$desk/other.txt")"
# A click on the dot goes to the probe under it: from (459,321), the remainders at half a
# position, 681,309 more is the dot's centre.
phone '{"type":"move","x":136.2,"y":61.8}'
wait_for 50 seen '^[0-9.]+ motion 1140.00 630.00$' || fail "the pointer did not reach the dot's centre (1140,630)"
phone '{"type":"click","button":"left"}'
wait_for 50 bash -c "sed -E 's/^[0-9.]+ //' '$desk/probe.log' | grep -A2 -x 'motion 1140.00 630.00' | grep -qx 'button 272 1'" ||
  fail "the click on the dot did not reach the probe: $(tail -n 5 "$desk/probe.log")"
phone '{"type":"laser","state":"off"}'
wait_for 20 dot_off "${meta0[@]}" || fail "the dot did not hide: $(cat "$desk/shot.txt")"

# A program that ends without a word leaves no dot behind: the extension hides it when the
# program's bus connection goes.
phone '{"type":"laser","state":"on"}'
wait_for 20 dot_shown || fail "the dot did not show again: $(cat "$desk/shot.txt")"
kill -KILL "$pid"
wait_for 20 dot_off "${meta0[@]}" || fail "the dot stayed after the program was killed: $(cat "$desk/shot.txt")"
[ "$failures" = 0 ] && echo "PASS" || {
  echo "--- log"; cat "$log"; echo "--- probe"; tail -n 40 "$desk/probe.log"; echo "--- shell"; tail -n 20 "$desk/shell.log"
}
exit $((failures > 0))
