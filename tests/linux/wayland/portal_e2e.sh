#!/usr/bin/env bash
# The Linux program through the desktop portal's remote desktop, on a headless kwin_wayland
# of the test's own with the portal and KDE's portal backend on the test's session bus, inside
# the test run's network namespace. KDE's backend grants remote desktop to programs outside a
# sandbox without a dialog, so it runs headless. The program is told to use the portal; a
# full-screen probe client sees a phone's relative moves (five times the deltas, remainders
# kept), clicks, double click, drag, both wheels, named keys, shortcuts and media keys. Then the
# compositor is killed: the program says goodbye on the network and ends with status 0. Last,
# a portal of the test's own (fake_portal.py, on a bus of its own beside a headless sway)
# stands for a desktop that asks the user, who answers when they like: commands until then are
# dropped, a session the desktop closes later and a refusal leave the program serving phones,
# and the restore token a portal of version 2 hands out is kept in the settings folder. GNOME's
# own service closing its session (a stand-in, fake_mutter.py) is logged the same way.
# kwin_wayland carries a file capability this sandbox cannot grant, so a copy without it runs
# (named kwin_wayland, as KWin wants). KWin, the portal, the probe and the program run as nobody.
# Usage: portal_e2e.sh orvane-tray wayland_probe
set -uo pipefail
exe=$(readlink -f "$1")
probe=$(readlink -f "$2")
here=$(cd "$(dirname "$0")" && pwd)
lib="$here/../../lib"
source "$here/../e2e_lib.sh"
source "$here/wayland_lib.sh"
wayland_test_needs kwin_wayland /usr/libexec/xdg-desktop-portal /usr/lib/x86_64-linux-gnu/libexec/xdg-desktop-portal-kde

fresh_user orvane-portal-e2e
desk_setup orvane-portal
mkdir -p "$desk/bin"
cp "$(command -v kwin_wayland)" "$desk/bin/kwin_wayland"
port=18769
nobody_settings "$port"
# KWin offers its fake input to KDE's portal backend through the backend's menu entry, which
# it finds through KDE's service cache.
as_nobody timeout 60 kbuildsycoca5 >"$desk/sycoca.log" 2>&1 || fail "kbuildsycoca5 failed: $(tail -n 3 "$desk/sycoca.log")"

# The bus address and KWin's own pid go to files the test reads.
start_nobody XDG_CURRENT_DESKTOP=KDE timeout 110 dbus-run-session -- bash -c \
  'echo "$DBUS_SESSION_BUS_ADDRESS" >"$XDG_RUNTIME_DIR/bus-address"; echo $$ >"$XDG_RUNTIME_DIR/kwin.pid"
   exec "$0" --virtual --width 1920 --height 1080 --no-lockscreen --socket wayland-0' "$desk/bin/kwin_wayland" \
  >"$desk/kwin.log" 2>&1
bus_up() { [ -S "$desk/run/wayland-0" ] && [ -s "$desk/run/bus-address" ] && [ -s "$desk/run/kwin.pid" ]; }
wait_for 100 bus_up || { echo "FAIL: kwin did not start: $(tail -n 5 "$desk/kwin.log")"; exit 1; }
bus=$(cat "$desk/run/bus-address")
kwin=$(cat "$desk/run/kwin.pid")
# The portal and its KDE backend start on demand from the bus, in this environment.
as_nobody DBUS_SESSION_BUS_ADDRESS="$bus" timeout 10 gdbus call --session -d org.freedesktop.DBus \
  -o /org/freedesktop/DBus -m org.freedesktop.DBus.UpdateActivationEnvironment \
  "{'WAYLAND_DISPLAY': 'wayland-0', 'XDG_CURRENT_DESKTOP': 'KDE', 'QT_QPA_PLATFORM': 'wayland'}" >/dev/null ||
  fail "the session bus took no activation environment"
start_probe wayland-0 "$probe"

start_nobody DBUS_SESSION_BUS_ADDRESS="$bus" XDG_CURRENT_DESKTOP=KDE WAYLAND_DISPLAY=wayland-0 ORVANE_INPUT_BACKEND=portal \
  "$exe" >"$desk/stdout" 2>&1
pid=$started
wait_for 100 logged "server listening on" || { echo "FAIL: no 'server listening on' line: $(tail -n 5 "$log" "$desk/stdout")"; exit 1; }
logged "input: desktop portal remote desktop; the desktop asks you to allow remote control of the pointer and keyboard, as ORVANE_INPUT_BACKEND asks" ||
  fail "the portal was not chosen: $(grep 'input:' "$log")"
wait_for 150 logged "input: the desktop allowed remote control of the pointer and keyboard" ||
  { echo "FAIL: the portal did not start the session: $(grep "input:" "$log")"; tail -n 30 "$desk/kwin.log"; exit 1; }
logged "restore" && fail "the log speaks of a restore token"
[ -e "$desk/home/.config/orvane/portal-restore-token" ] &&
  fail "a token was kept although this portal (version 1) hands out none"

check_moves
# The wheels as scroll distances (15 a notch): two up, one right, one down.
check_buttons 'button|axis|motion' 'axis 0 -30.00 axis 1 15.00 axis 0 15.00'

# Keys: named keys, shortcuts, media keys and characters of the layout, sent as keysyms.
mark=$(wc -l <"$desk/probe.log")
lines=('{"type":"key","key":"enter"}' '{"type":"key","key":"a"}' '{"type":"key","key":"A"}' '{"type":"key","key":"!"}'
  '{"type":"shortcut","key":"c","modifiers":["ctrl"]}' '{"type":"shortcut","key":"t","modifiers":["ctrl","shift"]}'
  '{"type":"key","key":"playpause"}' '{"type":"key","key":"volumeup"}' '{"type":"key","key":"z"}')
phone "${lines[@]}"
wait_for 50 seen 'sym=z utf8=z' || fail "the keys did not all arrive"
section=$(sed -n "$((mark + 1)),\$p" "$desk/probe.log" | sed -E 's/^[0-9.]+ //')
# Each press with the modifiers in force when it came.
keys=$(awk 'BEGIN {m = 0} /^mods/ {m = $2} /^key [0-9]+ 1 / {print $4 "/" m}' <<<"$section" | tr '\n' ' ')
want="sym=Return/0 sym=a/0 sym=Shift_L/0 sym=A/1 sym=Shift_L/0 sym=exclam/1 sym=Control_L/0 sym=c/4 sym=Control_L/0 \
sym=Shift_L/4 sym=T/5 sym=XF86AudioPlay/0 sym=XF86AudioRaiseVolume/0 sym=z/0 "
[ "$keys" = "$want" ] || fail "keys were '$keys', not '$want'"
grep -q '^mods 0 0 0 0$' <<<"$(grep '^mods' <<<"$section" | tail -n 1)" || fail "a modifier was left held"

# The compositor killed (a Wayland session's end): the goodbye, status 0, and why in the log.
/usr/bin/python3 "$lib/mdns_watch.py" 30 goodbye >"$desk/watch" 2>&1 &
pids+=($!)
wait_for 50 grep -q listening "$desk/watch" || fail "the mDNS watcher did not start"
t0=$(date +%s%N)
kill -9 "$kwin"
wait_exit "$pid"
status=$?
echo "the compositor killed: the program ended $(( ($(date +%s%N) - t0) / 1000000 )) ms after it (the aim: within 2 s)"
[ "$status" = 0 ] || fail "the program ended with status $status after the compositor went away (124: still running)"
wait_for 50 grep -Fx goodbye "$desk/watch" >/dev/null || fail "no goodbye seen after the compositor went away"
logged "the connection to the Wayland compositor wayland-0 was lost: the desktop session has ended, quitting" ||
  fail "the log does not say the compositor went away: $(tail -n 5 "$log")"

# The portal's question, with a portal of the test's own on a bus of its own (and a headless
# sway as the compositor): what comes before the answer is dropped, said once; the answer is
# heard; the desktop closing the session later, and a refusal, leave the program serving
# phones; a portal that remembers the answer gets its token back from the settings folder.
printf 'output HEADLESS-1 mode --custom 1920x1080@60Hz position 0 0\nseat seat0 fallback true\n' >"$desk/sway.conf"
chmod 644 "$desk/sway.conf"
start_nobody WLR_BACKENDS=headless WLR_RENDERER=pixman WLR_LIBINPUT_NO_DEVICES=1 WLR_HEADLESS_OUTPUTS=1 \
  timeout 100 sway -c "$desk/sway.conf" >"$desk/sway.log" 2>&1
wait_for 100 test -S "$desk/run/wayland-1" || { echo "FAIL: sway did not start: $(tail -n 5 "$desk/sway.log")"; exit 1; }
start_nobody timeout 100 dbus-daemon --session --nofork --print-address >"$desk/fake-bus" 2>"$desk/fake-dbus.log"
wait_for 100 test -s "$desk/fake-bus" || { echo "FAIL: no bus for the portal of the test's own"; exit 1; }
fakebus=$(head -n 1 "$desk/fake-bus")
fakedir="$desk/fake"
mkdir -p "$fakedir"
chown 65534:65534 "$fakedir"
# fake_start VERSION ANSWER: that portal, then the program on it; sets $fake and $pid.
fake_start() {
  rm -f "$fakedir/answer" "$fakedir/close"
  start_nobody DBUS_SESSION_BUS_ADDRESS="$fakebus" /usr/bin/python3 "$here/fake_portal.py" "$1" "$2" "$fakedir" \
    >"$fakedir/calls" 2>&1
  fake=$started
  wait_for 100 grep -q ready "$fakedir/calls" || { echo "FAIL: the fake portal did not start: $(cat "$fakedir/calls")"; exit 1; }
  : >"$log"
  start_nobody DBUS_SESSION_BUS_ADDRESS="$fakebus" WAYLAND_DISPLAY=wayland-1 ORVANE_INPUT_BACKEND=portal "$exe" \
    >"$desk/stdout" 2>&1
  pid=$started
  wait_for 100 logged "server listening on" || { echo "FAIL: no 'server listening on' line: $(tail -n 5 "$log")"; exit 1; }
  wait_for 100 grep -q Start "$fakedir/calls" || fail "the program did not ask the portal to start: $(cat "$fakedir/calls")"
}
fake_end() {
  kill -TERM "$pid"
  wait_exit "$pid" || fail "$1: the program ended with status $? after SIGTERM"
  kill "$fake"
}
serves() { [[ $(/usr/bin/python3 "$lib/phone.py" "$port" 0.3 '{"type":"move","x":1,"y":0}' 2>&1) == *'"type":"welcome"'* ]]; }

waiting="input: the desktop has not allowed remote control yet; pointer and keyboard commands are dropped until it does"
fake_start 2 allow
grep -q 'SelectDevices persist_mode=2 types=3$' "$fakedir/calls" || fail "no lasting permission asked of a portal that can give one: $(cat "$fakedir/calls")"
phone '{"type":"move","x":1,"y":0}' '{"type":"click","button":"left"}' '{"type":"key","key":"a"}'
phone '{"type":"move","x":1,"y":0}'
wait_for 50 logged "$waiting" || fail "no line saying commands are dropped while the desktop asks"
[ "$(grep -cF "$waiting" "$log")" = 1 ] || fail "the dropped commands were said more than once"
grep -q '^Notify' "$fakedir/calls" && fail "commands reached the portal before its answer: $(cat "$fakedir/calls")"
touch "$fakedir/answer"
wait_for 100 logged "input: the desktop allowed remote control of the pointer and keyboard" || fail "the answer was not heard: $(grep 'input:' "$log")"
phone '{"type":"move","x":2,"y":-1}' '{"type":"scroll","x":0,"y":1}'
wait_for 50 grep -q '^NotifyPointerAxisDiscrete 0 -1$' "$fakedir/calls" || fail "the wheel did not reach the portal as one notch: $(cat "$fakedir/calls")"
grep -q '^NotifyPointerMotion 10.0 -5.0$' "$fakedir/calls" || fail "the move did not reach the portal: $(cat "$fakedir/calls")"
token="$desk/home/.config/orvane/portal-restore-token"
[ "$(stat -c %a "$token" 2>/dev/null)" = 600 ] && [ "$(cat "$token")" = "token-$fake" ] ||
  fail "the restore token was not kept, the user's alone, in the settings folder: $(ls -l "$token" 2>&1)"
logged "token-$fake" && fail "the log holds the restore token"
touch "$fakedir/close"
wait_for 50 logged "input: the desktop closed its remote desktop session; pointer and keyboard commands do nothing" ||
  fail "no line saying the desktop closed the session: $(cat "$fakedir/calls")"
serves || fail "the program did not serve a phone after the desktop closed its session"
fake_end "after the session closed"

fake_start 2 refuse
grep -q "SelectDevices persist_mode=2 restore_token=token-[0-9]* types=3$" "$fakedir/calls" ||
  fail "the kept token was not offered at the next start: $(cat "$fakedir/calls")"
touch "$fakedir/answer"
wait_for 50 logged "input: remote control of the pointer and keyboard was not allowed at the desktop's question; pointer and keyboard commands do nothing" ||
  fail "no line saying the user said no: $(grep 'input:' "$log")"
serves || fail "the program did not serve a phone after the user said no"
grep -q '^Notify' "$fakedir/calls" && fail "commands reached a portal that refused"
fake_end "after a refusal"

# GNOME's own service (a stand-in of the test's own, on the same bus) closing its session, as
# when the user stops it from the top bar: logged, and the program serves phones on.
start_nobody DBUS_SESSION_BUS_ADDRESS="$fakebus" /usr/bin/python3 "$here/fake_mutter.py" "$fakedir" >"$fakedir/mutter" 2>&1
wait_for 100 grep -q ready "$fakedir/mutter" || { echo "FAIL: the fake GNOME service did not start: $(cat "$fakedir/mutter")"; exit 1; }
: >"$log"
start_nobody DBUS_SESSION_BUS_ADDRESS="$fakebus" WAYLAND_DISPLAY=wayland-1 ORVANE_INPUT_BACKEND=gnome "$exe" >"$desk/stdout" 2>&1
pid=$started
wait_for 100 logged "server listening on" || { echo "FAIL: no 'server listening on' line: $(tail -n 5 "$log")"; exit 1; }
phone '{"type":"move","x":2,"y":0}'
wait_for 50 grep -q '^NotifyPointerMotionRelative 10.0 0.0$' "$fakedir/mutter" || fail "the move did not reach GNOME's service: $(cat "$fakedir/mutter")"
touch "$fakedir/close"
wait_for 50 logged "input: GNOME's remote desktop closed the session; pointer and keyboard commands do nothing" ||
  fail "no line saying GNOME closed the session: $(cat "$fakedir/mutter")"
phone '{"type":"move","x":3,"y":0}'
serves || fail "the program did not serve a phone after GNOME closed its session"
grep -q '^NotifyPointerMotionRelative 15.0' "$fakedir/mutter" && fail "a move went to the closed session"
kill -TERM "$pid"
wait_exit "$pid" || fail "the program ended with status $? after SIGTERM, GNOME's session closed"
grep -q '^Stop' "$fakedir/mutter" && fail "the program stopped a session GNOME had closed"

[ "$failures" = 0 ] && echo "PASS" || { echo "--- log"; cat "$log"; echo "--- probe"; tail -n 60 "$desk/probe.log"; }
exit $((failures > 0))
