#!/usr/bin/env bash
# The Linux program on a headless sway of the test's own, inside the test run's network
# namespace: it picks the wlroots virtual pointer and keyboard, and a full-screen probe
# client sees a phone's relative moves (five times the deltas, remainders kept), clicks,
# double click, drag, both wheels, named keys, a shortcut, a media key and typed Unicode;
# then, with no desktop to reach, the program says so and still serves phones.
# sway refuses to run as root: it and the probe run as nobody, in a folder of their own.
# Usage: wlroots_e2e.sh orvane-tray wayland_probe
set -uo pipefail
exe=$(readlink -f "$1")
probe=$(readlink -f "$2")
here=$(cd "$(dirname "$0")" && pwd)
lib="$here/../../lib"
source "$here/../e2e_lib.sh"
source "$here/wayland_lib.sh"
wayland_test_needs sway

fresh_user orvane-wlroots-e2e
desk_setup orvane-sway
printf 'output HEADLESS-1 mode --custom 1920x1080@60Hz position 0 0\ndefault_border none\nseat seat0 fallback true\n' \
  >"$desk/sway.conf"
chmod 644 "$desk/sway.conf"

start_nobody WLR_BACKENDS=headless WLR_RENDERER=pixman WLR_LIBINPUT_NO_DEVICES=1 WLR_HEADLESS_OUTPUTS=1 \
  timeout 110 sway -c "$desk/sway.conf" >"$desk/sway.log" 2>&1
wait_for 100 test -S "$desk/run/wayland-1" || { echo "FAIL: sway did not start: $(tail -n 5 "$desk/sway.log")"; exit 1; }
start_probe wayland-1 "$probe"

port=18766
printf '{\n  "startOnBoot": false,\n  "autoRun": true,\n  "port": %d\n}\n' "$port" >"$settings"
WAYLAND_DISPLAY="$desk/run/wayland-1" "$exe" >"$work/stdout" 2>&1 &
pid=$!
pids+=($pid)
wait_for 100 logged "server listening on" || { echo "FAIL: no 'server listening on' line: $(tail -n 5 "$log")"; exit 1; }
logged "input: wlroots virtual pointer and keyboard" || fail "the wlroots backend was not chosen: $(grep 'input:' "$log")"

check_moves
# The wheels as notches: two up, one right, one down.
check_buttons 'button|discrete|motion' 'discrete 0 -2 discrete 1 1 discrete 0 1'

# Keys: named keys, shortcuts, media keys and typed characters far outside any layout.
mark=$(wc -l <"$desk/probe.log")
typed=(A '!' "$(printf '\xc3\xa9')" "$(printf '\xe2\x82\xac')" "$(printf '\xf0\x9f\x98\x80')")
lines=('{"type":"key","key":"enter"}' '{"type":"key","key":"a"}')
for ch in "${typed[@]}"; do lines+=("{\"type\":\"key\",\"key\":\"$ch\"}"); done
lines+=('{"type":"key","key":"\ud83c\udf89"}' '{"type":"shortcut","key":"c","modifiers":["ctrl"]}'
  '{"type":"shortcut","key":"tab","modifiers":["alt","shift"]}' '{"type":"key","key":"playpause"}'
  '{"type":"key","key":"volumeup"}' '{"type":"key","key":"z"}')
phone "${lines[@]}"
wait_for 50 seen 'sym=z utf8=z' || fail "the keys did not all arrive"
section=$(sed -n "$((mark + 1)),\$p" "$desk/probe.log" | sed -E 's/^[0-9.]+ //')
# Each press with the modifiers in force when it came.
keys=$(awk 'BEGIN {m = 0} /^mods/ {m = $2} /^key [0-9]+ 1 / {print $4 "/" m}' <<<"$section" | tr '\n' ' ')
want="sym=Return/0 sym=a/0 sym=A/0 sym=exclam/0 sym=eacute/0 sym=U20AC/0 sym=U0001F600/0 sym=U0001F389/0 \
sym=Control_L/0 sym=c/4 sym=Alt_L/0 sym=Shift_L/8 sym=Tab/9 sym=XF86AudioPlay/0 sym=XF86AudioRaiseVolume/0 sym=z/0 "
[ "$keys" = "$want" ] || fail "keys were '$keys', not '$want'"
typed+=("$(printf '\xf0\x9f\x8e\x89')")
for ch in "${typed[@]}"; do
  grep -F -- "utf8=$ch" <<<"$section" >/dev/null || fail "'$ch' was not typed"
done
releases=$(grep -c '^key [0-9]* 0 ' <<<"$section")
[ "$releases" = 16 ] || fail "$releases key releases, not 16"
grep -q '^mods 0 0 0 0$' <<<"$(grep '^mods' <<<"$section" | tail -n 1)" || fail "a modifier was left held"

# Sway killed (the session's end) ends the program with status 0, saying why.
kill -9 -- "-${pids[0]}"
wait_exit "$pid" || fail "the program ended with status $? after the compositor went away"
logged "the connection to the Wayland compositor $desk/run/wayland-1 was lost: the desktop session has ended, quitting" ||
  fail "the log does not say the compositor went away: $(tail -n 3 "$log")"

# A session with nothing to reach (a Wayland display that does not answer, no X display):
# the program says so and serves phones all the same, their input doing nothing.
: >"$log"
WAYLAND_DISPLAY="$desk/run/wayland-9" "$exe" >"$work/stdout" 2>&1 &
pid=$!
pids+=($pid)
wait_for 100 logged "server listening on" || fail "no 'server listening on' line without a desktop: $(tail -n 5 "$log")"
logged "input: cannot connect to Wayland display $desk/run/wayland-9" || fail "no line naming the dead display"
logged "input: no X display either; pointer and keyboard commands do nothing" || fail "no line saying input does nothing"
out=$(/usr/bin/python3 "$lib/phone.py" "$port" 0.3 '{"type":"move","x":5,"y":5}' '{"type":"key","key":"a"}' \
  '{"type":"click","button":"left"}' 2>&1)
[[ $out == *'"type":"welcome"'* ]] || fail "no welcome without a desktop: $out"
kill -0 "$pid" 2>/dev/null || fail "the program ended without a desktop"
kill -TERM "$pid"
wait_exit "$pid" || fail "the program without a desktop ended with status $? after SIGTERM"
[ "$failures" = 0 ] && echo "PASS" || { echo "--- log"; cat "$log"; echo "--- probe"; tail -n 60 "$desk/probe.log"; }
exit $((failures > 0))
