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
[ "${ORVANE_IN_NETNS:-}" = 1 ] || { echo "SKIP: runs only inside scripts/in-netns"; exit 77; }
command -v mutter >/dev/null || { echo "FAIL: mutter is not installed (scripts/bootstrap installs it)"; exit 1; }

fresh_user orvane-mutter-e2e
desk_setup orvane-mutter
mkdir -p "$desk/home/.config/orvane"
port=18768
printf '{\n  "startOnBoot": false,\n  "autoRun": true,\n  "port": %d\n}\n' "$port" >"$desk/home/.config/orvane/settings.json"
chown -R 65534:65534 "$desk/home"
log="$desk/home/.config/orvane/server.log"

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

# Keys: named keys, shortcuts, media keys and typed characters, sent as keysyms. Mutter
# types them through its layout (US here), adding Shift where the layout wants it; what the
# layout lacks (é, emoji) is pasted: the clipboard set to it, Ctrl+V, then the clipboard put
# back. F12 first makes the probe the clipboard's owner, and the Ctrl+V at the end reads its
# text back.
logged "input: characters GNOME's keyboard layout cannot type are pasted through the clipboard (Ctrl+V), its earlier content put back" ||
  fail "no line saying how characters GNOME's layout lacks are typed: $(grep 'input:' "$log")"
mark=$(wc -l <"$desk/probe.log")
eacute=$(printf '\xc3\xa9')
grin=$(printf '\xf0\x9f\x98\x80')
lines=('{"type":"key","key":"f12"}' '{"type":"key","key":"enter"}' '{"type":"key","key":"a"}' '{"type":"key","key":"A"}'
  '{"type":"key","key":"!"}' "{\"type\":\"key\",\"key\":\"$eacute\"}" "{\"type\":\"key\",\"key\":\"$grin\"}"
  '{"type":"shortcut","key":"c","modifiers":["ctrl"]}' '{"type":"shortcut","key":"t","modifiers":["ctrl","shift"]}'
  '{"type":"key","key":"playpause"}' '{"type":"key","key":"volumeup"}' '{"type":"shortcut","key":"v","modifiers":["ctrl"]}'
  '{"type":"key","key":"z"}')
phone "${lines[@]}"
wait_for 50 seen 'sym=z utf8=z' || fail "the keys did not all arrive"
section=$(sed -n "$((mark + 1)),\$p" "$desk/probe.log" | sed -E 's/^[0-9.]+ //')
# Each press with the modifiers in force when it came.
keys=$(awk 'BEGIN {m = 0} /^mods/ {m = $2} /^key [0-9]+ 1 / {print $4 "/" m}' <<<"$section" | tr '\n' ' ')
want="sym=F12/0 sym=Return/0 sym=a/0 sym=Shift_L/0 sym=A/1 sym=Shift_L/0 sym=exclam/1 sym=Control_L/0 sym=v/4 \
sym=Control_L/0 sym=v/4 sym=Control_L/0 sym=c/4 sym=Control_L/0 sym=Shift_L/4 sym=T/5 sym=XF86AudioPlay/0 \
sym=XF86AudioRaiseVolume/0 sym=Control_L/0 sym=v/4 sym=z/0 "
[ "$keys" = "$want" ] || fail "keys were '$keys', not '$want'"
# The pastes in order: the two runs, then the probe's own text, put back.
pastes=$(grep '^paste' <<<"$section" | tr '\n' '|')
[ "$pastes" = "paste $eacute|paste $grin|paste earlier text|" ] || fail "pastes were '$pastes'"
releases=$(grep -c '^key [0-9]* 0 ' <<<"$section")
[ "$releases" = 21 ] || fail "$releases key releases, not 21"
grep -q '^mods 0 0 0 0$' <<<"$(grep '^mods' <<<"$section" | tail -n 1)" || fail "a modifier was left held"

# A window that never reads the paste: the clipboard still comes back, after a bounded wait.
phone '{"type":"key","key":"f11"}' "{\"type\":\"key\",\"key\":\"$grin\"}" '{"type":"key","key":"f11"}' \
  '{"type":"shortcut","key":"v","modifiers":["ctrl"]}'
four_pastes() { [ "$(grep -c ' paste ' "$desk/probe.log")" -ge 4 ]; }
wait_for 50 four_pastes || fail "the last paste did not come"
last=$(grep ' paste ' "$desk/probe.log" | sed -E 's/^[0-9.]+ //' | sed -n '4,$p' | tr '\n' '|')
[ "$last" = "paste earlier text|" ] || fail "after a paste nobody read, pastes were '$last'"

kill -TERM "$pid"
wait_exit "$pid" || fail "the program ended with status $? after SIGTERM"
[ "$failures" = 0 ] && echo "PASS" || { echo "--- log"; cat "$log"; echo "--- probe"; tail -n 80 "$desk/probe.log"; }
exit $((failures > 0))
