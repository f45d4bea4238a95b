#!/usr/bin/env bash
# The Linux program's laser dot on a headless sway of the test's own with two outputs,
# inside the test run's network namespace: the program picks a layer surface, the dot shows
# on the second output (Automatic: not the one at the origin) above the full-screen probe
# window there, in the X11 window's pixels, moves by the phone's gyro, lets a click at its
# place through to the probe, follows the outputs as one is plugged in, and hides; after a
# restart it goes to the output the tray's choice names. sway and the probe run as nobody,
# in a folder of their own.
# Usage: wlroots_laser_e2e.sh orvane-tray wayland_probe
set -uo pipefail
exe=$(readlink -f "$1")
probe=$(readlink -f "$2")
here=$(cd "$(dirname "$0")" && pwd)
lib="$here/../../lib"
source "$here/../e2e_lib.sh"
source "$here/wayland_lib.sh"
wayland_test_needs sway grim

fresh_user orvane-wlroots-laser-e2e
desk_setup orvane-sway-laser
printf '%s\n' 'output HEADLESS-1 mode --custom 1920x1080@60Hz position 0 0' \
  'output HEADLESS-2 mode --custom 1280x1024@60Hz position 1920 0' 'default_border none' 'seat seat0 fallback true' \
  >"$desk/sway.conf"
chmod 644 "$desk/sway.conf"
start_nobody WLR_BACKENDS=headless WLR_RENDERER=pixman WLR_LIBINPUT_NO_DEVICES=1 WLR_HEADLESS_OUTPUTS=2 \
  timeout 110 sway -c "$desk/sway.conf" >"$desk/sway.log" 2>&1
wait_for 100 test -S "$desk/run/wayland-1" || { echo "FAIL: sway did not start: $(tail -n 5 "$desk/sway.log")"; exit 1; }
sway_ipc() { as_nobody SWAYSOCK="$(ls "$desk"/run/sway-ipc.*.sock)" swaymsg "$@" >/dev/null; }
wait_for 100 sway_ipc focus output HEADLESS-2 || { echo "FAIL: sway's second output cannot be focused"; exit 1; }
# The probe, full-screen on the second output: its surface coordinates are that output's.
start_probe wayland-1 "$probe"
seen 'configured 1280x1024' || fail "the probe is not full-screen on the second output: $(head -n 5 "$desk/probe.log")"
shot() { as_nobody WAYLAND_DISPLAY=wayland-1 timeout 10 grim -t ppm "$desk/home/shot.ppm"; }

port=18768
printf '{\n  "startOnBoot": false,\n  "autoRun": true,\n  "port": %d\n}\n' "$port" >"$settings"
start_program() {
  : >"$log"
  WAYLAND_DISPLAY="$desk/run/wayland-1" "$exe" >"$work/stdout" 2>&1 &
  pid=$!
  pids+=($pid)
  wait_for 100 logged "server listening on" || { echo "FAIL: no 'server listening on' line: $(tail -n 5 "$log")"; exit 1; }
}
start_program
logged "laser: Wayland layer shell" || fail "the layer shell was not chosen: $(grep 'laser:' "$log")"

# Automatic: the second output's centre (2560,512), the window's corner 7 up and left.
phone '{"type":"laser","state":"on"}'
wait_for 50 dot_seen shot "$(dot_box 2553 505)" || fail "laser on: the dot is at '$dot', not $(dot_box 2553 505)"
# Moved by its margins: 12 up (yaw 0.0034 is 12.24 pixels), then 36 right and back.
phone '{"type":"gyro","pitch":0,"yaw":0.0034}'
wait_for 50 dot_seen shot "$(dot_box 2553 493)" || fail "12 up: the dot is at '$dot', not $(dot_box 2553 493)"
check_gyro_there_and_back 2553 493

# A click at the dot's centre (2560,500; the probe's 640,500) reaches the probe beneath:
# the pointer goes to the layout's corner, then five times (512,100).
check_click_through 640 500 512 100 2553 493

# A third output plugged in (1920x1080, right of the second): Automatic now picks it, the
# largest of those not at the origin, and the dot goes to its centre (4160,540).
sway_ipc create_output || fail "sway made no third output"
wait_for 50 dot_seen shot "$(dot_box 4153 533)" || fail "a third output: the dot is at '$dot', not $(dot_box 4153 533)"

phone '{"type":"laser","state":"off"}'
wait_for 50 dot_seen shot none || fail "laser off: the dot is still at '$dot'"
kill -TERM "$pid"
wait_exit "$pid" || fail "the program ended with status $? after SIGTERM"

# The tray's choice, remembered by the output's name and a digest of its make and model
# (FNV-1a of "make\nmodel"): the first output, its centre (960,540).
id=$(/usr/bin/python3 -c '
h = 2166136261
for c in b"headless\nheadless": h = ((h ^ c) * 16777619) % 2**32
print("HEADLESS-1:%08x" % h)')
printf '{\n  "screen": "%s"\n}\n' "$id" >"$dir/laser-screen.json"
start_program
phone '{"type":"laser","state":"on"}'
wait_for 50 dot_seen shot "$(dot_box 953 533)" || fail "the chosen output $id: the dot is at '$dot', not $(dot_box 953 533)"
phone '{"type":"gyro","pitch":0.01,"yaw":0}'
wait_for 50 dot_seen shot "$(dot_box 989 533)" || fail "36 right on the first: the dot is at '$dot', not $(dot_box 989 533)"
kill -TERM "$pid"
wait_exit "$pid" || fail "the program ended with status $? after SIGTERM"
[ "$failures" = 0 ] && echo "PASS" || { echo "--- log"; cat "$log"; echo "--- probe"; tail -n 30 "$desk/probe.log"; }
exit $((failures > 0))
