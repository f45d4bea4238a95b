#!/usr/bin/env bash
# The Linux program's laser dot on a headless kwin_wayland of the test's own, inside the
# test run's network namespace: the program picks a layer surface, and the dot shows at the
# output's centre above the full-screen probe window, in the X11 window's pixels (seen on
# KWin's own screenshot), moves by the phone's gyro, lets a click at its place through to
# the probe (through KWin's fake input, which a menu entry naming the program grants), and
# hides. kwin_wayland carries a file capability this sandbox cannot grant, so a copy without
# it runs (named kwin_wayland, as KWin wants); it, the probe and the program run as nobody.
# Usage: kwin_laser_e2e.sh orvane-tray wayland_probe
set -uo pipefail
exe=$(readlink -f "$1")
probe=$(readlink -f "$2")
here=$(cd "$(dirname "$0")" && pwd)
lib="$here/../../lib"
source "$here/../e2e_lib.sh"
source "$here/wayland_lib.sh"
wayland_test_needs kwin_wayland

fresh_user orvane-kwin-laser-e2e
desk_setup orvane-kwin-laser
mkdir -p "$desk/bin"
cp "$(command -v kwin_wayland)" "$desk/bin/kwin_wayland"
apps="$desk/home/.local/share/applications"
mkdir -p "$apps"
printf '[Desktop Entry]\nType=Application\nName=Orvane Server\nExec=%s\nNoDisplay=true\nX-KDE-Wayland-Interfaces=org_kde_kwin_fake_input\n' \
  "$exe" >"$apps/orvane-server.desktop"
port=18769
nobody_settings "$port"
as_nobody timeout 60 kbuildsycoca5 >"$desk/sycoca.log" 2>&1 || fail "kbuildsycoca5 failed: $(tail -n 3 "$desk/sycoca.log")"

# KWin's session bus, for its screenshots.
start_nobody XDG_CURRENT_DESKTOP=KDE KWIN_SCREENSHOT_NO_PERMISSION_CHECKS=1 timeout 110 dbus-run-session -- \
  bash -c 'echo "$DBUS_SESSION_BUS_ADDRESS" >"$XDG_RUNTIME_DIR/bus-address"; exec "$0" "$@"' \
  "$desk/bin/kwin_wayland" --virtual --width 1920 --height 1080 --no-lockscreen --socket wayland-0 >"$desk/kwin.log" 2>&1
wait_for 100 test -S "$desk/run/wayland-0" -a -s "$desk/run/bus-address" ||
  { echo "FAIL: kwin did not start: $(tail -n 5 "$desk/kwin.log")"; exit 1; }
start_probe wayland-0 "$probe"
seen 'configured 1920x1080' || fail "the probe is not full-screen: $(head -n 5 "$desk/probe.log")"
shot() {
  as_nobody DBUS_SESSION_BUS_ADDRESS="$(cat "$desk/run/bus-address")" timeout 20 /usr/bin/python3 "$lib/kwin_shot.py" \
    "$desk/home/shot.ppm" 2>>"$desk/shot.err"
}

start_nobody XDG_CURRENT_DESKTOP=KDE WAYLAND_DISPLAY=wayland-0 "$exe" >"$desk/stdout" 2>&1
pid=$started
wait_for 100 logged "server listening on" || { echo "FAIL: no 'server listening on' line: $(tail -n 5 "$log" "$desk/stdout")"; exit 1; }
logged "laser: Wayland layer shell" || fail "the layer shell was not chosen: $(grep 'laser:' "$log")"
logged "input: KWin fake input" || fail "KWin's fake input was not chosen: $(grep 'input:' "$log")"

# The output's centre (960,540), the window's corner 7 up and left; moved 36 right and back.
phone '{"type":"laser","state":"on"}'
wait_for 50 dot_seen shot "$(dot_box 953 533)" || fail "laser on: the dot is at '$dot', not $(dot_box 953 533)"
check_gyro_there_and_back 953 533

# A click at the dot's centre reaches the probe beneath: the pointer goes to the corner,
# then five times (192,108).
check_click_through 960 540 192 108 953 533

phone '{"type":"laser","state":"off"}'
wait_for 50 dot_seen shot none || fail "laser off: the dot is still at '$dot'"
kill -TERM "$pid"
wait_exit "$pid" || fail "the program ended with status $? after SIGTERM"
[ "$failures" = 0 ] && echo "PASS" || { echo "--- log"; cat "$log"; echo "--- shot"; tail -n 5 "$desk/shot.err"; echo "--- probe"; tail -n 30 "$desk/probe.log"; }
exit $((failures > 0))
