#!/usr/bin/env bash
# The Linux program on a headless kwin_wayland of the test's own, inside the test run's
# network namespace: KWin offers its fake input to the program because a menu entry names
# the program's absolute path and asks for it; the program picks it, and a full-screen probe
# client sees a phone's relative moves (five times the deltas, remainders kept), clicks,
# double click, drag, both wheels, named keys, shortcuts, media keys and the characters a
# US layout types. kwin_wayland carries a file capability this sandbox cannot grant, so a
# copy without it runs (named kwin_wayland, as KWin wants). KWin reads a client's
# executable through /proc: the program runs as nobody too, beside KWin and the probe.
# Usage: kwin_e2e.sh orvane-tray wayland_probe
set -uo pipefail
exe=$(readlink -f "$1")
probe=$(readlink -f "$2")
here=$(cd "$(dirname "$0")" && pwd)
lib="$here/../../lib"
source "$here/../e2e_lib.sh"
source "$here/wayland_lib.sh"
[ "${ORVANE_IN_NETNS:-}" = 1 ] || { echo "SKIP: runs only inside scripts/in-netns"; exit 77; }
command -v kwin_wayland >/dev/null || { echo "FAIL: kwin_wayland is not installed (scripts/bootstrap installs it)"; exit 1; }

fresh_user orvane-kwin-e2e
desk_setup orvane-kwin
mkdir -p "$desk/bin"
cp "$(command -v kwin_wayland)" "$desk/bin/kwin_wayland"
apps="$desk/home/.local/share/applications"
mkdir -p "$apps" "$desk/home/.config/orvane"
printf '[Desktop Entry]\nType=Application\nName=Orvane Server\nExec=%s\nNoDisplay=true\nX-KDE-Wayland-Interfaces=org_kde_kwin_fake_input\n' \
  "$exe" >"$apps/orvane-server.desktop"
port=18767
printf '{\n  "startOnBoot": false,\n  "autoRun": true,\n  "port": %d\n}\n' "$port" >"$desk/home/.config/orvane/settings.json"
chown -R 65534:65534 "$desk/home"
log="$desk/home/.config/orvane/server.log"
# KWin finds menu entries through KDE's service cache.
as_nobody timeout 60 kbuildsycoca5 >"$desk/sycoca.log" 2>&1 || fail "kbuildsycoca5 failed: $(tail -n 3 "$desk/sycoca.log")"

start_nobody XDG_CURRENT_DESKTOP=KDE timeout 110 dbus-run-session -- \
  "$desk/bin/kwin_wayland" --virtual --width 1920 --height 1080 --no-lockscreen --socket wayland-0 \
  >"$desk/kwin.log" 2>&1
wait_for 100 test -S "$desk/run/wayland-0" || { echo "FAIL: kwin did not start: $(tail -n 5 "$desk/kwin.log")"; exit 1; }
start_probe wayland-0 "$probe"

start_nobody XDG_CURRENT_DESKTOP=KDE WAYLAND_DISPLAY=wayland-0 "$exe" >"$desk/stdout" 2>&1
pid=$started
wait_for 100 logged "server listening on" || { echo "FAIL: no 'server listening on' line: $(tail -n 5 "$log" "$desk/stdout")"; exit 1; }
logged "input: KWin fake input" || fail "KWin's fake input was not chosen: $(grep 'input:' "$log")"

check_moves
# The wheels as scroll distances (15 a notch): two up, one right, one down.
check_buttons 'button|axis|motion' 'axis 0 -30.00 axis 1 15.00 axis 0 15.00'

# Keys: named keys, shortcuts (not Alt+Shift+Tab: KWin's window switcher takes it) and media
# keys as on X11. KWin takes bare key codes, read
# through its layout (US here): A and ! are typed with Shift, and characters beyond the
# layout are dropped, the first one logged.
mark=$(wc -l <"$desk/probe.log")
typed=(A '!' "$(printf '\xc3\xa9')" "$(printf '\xe2\x82\xac')" "$(printf '\xf0\x9f\x98\x80')")
lines=('{"type":"key","key":"enter"}' '{"type":"key","key":"a"}')
for ch in "${typed[@]}"; do lines+=("{\"type\":\"key\",\"key\":\"$ch\"}"); done
lines+=('{"type":"key","key":"\ud83c\udf89"}' '{"type":"shortcut","key":"c","modifiers":["ctrl"]}'
  '{"type":"shortcut","key":"t","modifiers":["ctrl","shift"]}' '{"type":"key","key":"playpause"}'
  '{"type":"key","key":"volumeup"}' '{"type":"key","key":"z"}')
phone "${lines[@]}"
wait_for 50 seen 'sym=z utf8=z' || fail "the keys did not all arrive"
section=$(sed -n "$((mark + 1)),\$p" "$desk/probe.log" | sed -E 's/^[0-9.]+ //')
# Each press with the modifiers in force when it came.
keys=$(awk 'BEGIN {m = 0} /^mods/ {m = $2} /^key [0-9]+ 1 / {print $4 "/" m}' <<<"$section" | tr '\n' ' ')
want="sym=Return/0 sym=a/0 sym=Shift_L/0 sym=A/1 sym=Shift_L/0 sym=exclam/1 sym=Control_L/0 sym=c/4 sym=Control_L/0 \
sym=Shift_L/4 sym=T/5 sym=XF86AudioPlay/0 sym=XF86AudioRaiseVolume/0 sym=z/0 "
[ "$keys" = "$want" ] || fail "keys were '$keys', not '$want'"
for ch in A '!'; do grep -F -- "utf8=$ch" <<<"$section" >/dev/null || fail "'$ch' was not typed"; done
logged "input: KWin's fake input types only what a US keyboard layout types; U+00E9 and any such character after it are dropped" ||
  fail "no line saying which characters KWin cannot type: $(grep 'input:' "$log")"
releases=$(grep -c '^key [0-9]* 0 ' <<<"$section")
[ "$releases" = 14 ] || fail "$releases key releases, not 14"
grep -q '^mods 0 0 0 0$' <<<"$(grep '^mods' <<<"$section" | tail -n 1)" || fail "a modifier was left held"

kill -TERM "$pid"
wait_exit "$pid" || fail "the program ended with status $? after SIGTERM"
[ "$failures" = 0 ] && echo "PASS" || { echo "--- log"; cat "$log"; echo "--- probe"; tail -n 60 "$desk/probe.log"; }
exit $((failures > 0))
