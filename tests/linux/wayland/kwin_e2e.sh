#!/usr/bin/env bash
# The Linux program on a headless kwin_wayland of the test's own, inside the test run's
# network namespace: KWin offers its fake input to the program because a menu entry names
# the program's absolute path and asks for it; the program picks it, and a full-screen probe
# client sees a phone's relative moves (five times the deltas, remainders kept), clicks,
# double click, drag, both wheels, named keys, shortcuts, media keys, the characters KWin's
# layout types (French here: the program reads it from KWin) and, pasted through the
# clipboard, those it does not, the probe's own clipboard content put back. kwin_wayland carries a file capability this sandbox cannot grant, so a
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
wayland_test_needs kwin_wayland

fresh_user orvane-kwin-e2e
desk_setup orvane-kwin
mkdir -p "$desk/bin"
cp "$(command -v kwin_wayland)" "$desk/bin/kwin_wayland"
apps="$desk/home/.local/share/applications"
mkdir -p "$apps"
printf '[Desktop Entry]\nType=Application\nName=Orvane Server\nExec=%s\nNoDisplay=true\nX-KDE-Wayland-Interfaces=org_kde_kwin_fake_input\n' \
  "$exe" >"$apps/orvane-server.desktop"
port=18767
nobody_settings "$port"
# KWin finds menu entries through KDE's service cache.
as_nobody timeout 60 kbuildsycoca5 >"$desk/sycoca.log" 2>&1 || fail "kbuildsycoca5 failed: $(tail -n 3 "$desk/sycoca.log")"

start_nobody XDG_CURRENT_DESKTOP=KDE XKB_DEFAULT_LAYOUT=fr timeout 110 dbus-run-session -- \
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

# Keys: named keys, shortcuts (not Alt+Shift+Tab: KWin's window switcher takes it), media
# keys and typed characters. KWin takes bare key codes and reads them through its layout,
# French here: a is on the Q key, A takes Shift, é and ! have keys of their own, 1 takes
# Shift, and what needs AltGr or no key types (€, emoji) is pasted: the clipboard set to it,
# Ctrl+V, then the clipboard put back. F12 first makes the probe the clipboard's owner, and
# the Ctrl+V at the end reads its text back.
logged "input: characters KWin's keyboard layout cannot type are pasted through the clipboard (Ctrl+V), its earlier content put back" ||
  fail "no line saying how characters KWin's layout lacks are typed: $(grep 'input:' "$log")"
mark=$(wc -l <"$desk/probe.log")
eacute=$(printf '\xc3\xa9')
euro=$(printf '\xe2\x82\xac')
grin=$(printf '\xf0\x9f\x98\x80')
lines=('{"type":"key","key":"f12"}' '{"type":"key","key":"enter"}' '{"type":"key","key":"a"}' '{"type":"key","key":"A"}'
  '{"type":"key","key":"!"}' "{\"type\":\"key\",\"key\":\"$eacute\"}" '{"type":"key","key":"1"}'
  "{\"type\":\"key\",\"key\":\"$euro\"}" "{\"type\":\"key\",\"key\":\"$grin\"}"
  '{"type":"shortcut","key":"c","modifiers":["ctrl"]}' '{"type":"shortcut","key":"t","modifiers":["ctrl","shift"]}'
  '{"type":"key","key":"playpause"}' '{"type":"key","key":"volumeup"}' '{"type":"shortcut","key":"v","modifiers":["ctrl"]}'
  '{"type":"key","key":"z"}')
phone "${lines[@]}"
wait_for 50 seen 'sym=z utf8=z' || fail "the keys did not all arrive"
section=$(sed -n "$((mark + 1)),\$p" "$desk/probe.log" | sed -E 's/^[0-9.]+ //')
# Each press as "code:sym/modifiers in force".
keys=$(awk 'BEGIN {m = 0} /^mods/ {m = $2} /^key [0-9]+ 1 / {print $2 ":" $4 "/" m}' <<<"$section" | tr '\n' ' ')
want="88:sym=F12/0 28:sym=Return/0 16:sym=a/0 42:sym=Shift_L/0 16:sym=A/1 53:sym=exclam/0 3:sym=eacute/0 42:sym=Shift_L/0 \
2:sym=1/1 29:sym=Control_L/0 47:sym=v/4 29:sym=Control_L/0 47:sym=v/4 29:sym=Control_L/0 46:sym=c/4 \
29:sym=Control_L/0 42:sym=Shift_L/4 20:sym=T/5 164:sym=XF86AudioPlay/0 115:sym=XF86AudioRaiseVolume/0 \
29:sym=Control_L/0 47:sym=v/4 17:sym=z/0 "
[ "$keys" = "$want" ] || fail "keys were '$keys', not '$want'"
for ch in A '!' "$eacute" 1; do grep -F -- "utf8=$ch" <<<"$section" >/dev/null || fail "'$ch' was not typed"; done
# The pastes in order: the two runs, then the probe's own text, put back.
pastes=$(grep '^paste' <<<"$section" | tr '\n' '|')
[ "$pastes" = "paste $euro|paste $grin|paste earlier text|" ] || fail "pastes were '$pastes'"
releases=$(grep -c '^key [0-9]* 0 ' <<<"$section")
[ "$releases" = 23 ] || fail "$releases key releases, not 23"
grep -q '^mods 0 0 0 0$' <<<"$(grep '^mods' <<<"$section" | tail -n 1)" || fail "a modifier was left held"
check_unread_paste

kill -TERM "$pid"
wait_exit "$pid" || fail "the program ended with status $? after SIGTERM"
[ "$failures" = 0 ] && echo "PASS" || { echo "--- log"; cat "$log"; echo "--- probe"; tail -n 60 "$desk/probe.log"; }
exit $((failures > 0))
