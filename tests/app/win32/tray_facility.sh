#!/usr/bin/env bash
# The Windows tray facility under Wine, driven through the real icon: the icon appears with
# its image, both mouse buttons open the menu, a picked item reaches the click handler once,
# the keyboard's callback events open it too, a restarted taskbar gets the icon back, the end of the session calls the exit callback
# once, and Quit removes the icon and ends the loop. Runs under scripts/with-wine.
# Usage: tray_facility.sh tray_driver.exe tray_poke.exe app_icon.ico
set -uo pipefail
driver=$1 poke=$2 icon=$3
here=$(dirname "$0")
source "$here/tray_lib.sh"
exe=$(basename "$driver")
out=$(mktemp)
clicks() { tr -d '\r' <"$out" | grep -c "^click $1\$"; }

wine "$driver" "$icon" >"$out" 2>&1 &
pid=$!
trap 'kill $pid 2>/dev/null; rm -f "$out"' EXIT

wait_for 200 grep -q '^ready' "$out" || { cat "$out"; echo "FAIL: driver never ready"; exit 1; }
wait_for 50 tray_shown || fail "no tray icon shown"
# The 16-pixel image spans (5,24)-(20,39): blue below the arrow, red in the dot.
read -r r g b < <(pixel 8 37)
[ "${b:-0}" -gt $((${r:-0} + 60)) ] || fail "icon pixel at (8,37) is ($r $g $b), not the icon's blue"
read -r r g b < <(pixel 16 28)
[ "${r:-0}" -gt $((${b:-0} + 60)) ] || fail "icon pixel at (16,28) is ($r $g $b), not the dot's red"

pick_item 1 3 "$exe" && wait_for 50 grep -q '^click First' "$out" || fail "right click, first item: $(cat "$out")"
wait_for 50 menu_closed "$exe" || fail "menu stayed open"
pick_item 2 1 "$exe" && wait_for 50 grep -q '^click Second' "$out" || fail "left click, second item: $(cat "$out")"
wait_for 50 menu_closed "$exe"
[ "$(clicks First)" = 1 ] && [ "$(clicks Second)" = 1 ] || fail "one notification per click: $(cat "$out")"

# The keyboard: the shell's WM_CONTEXTMENU (Shift+F10, the menu key) and NIN_KEYSELECT
# (Enter, Space) through the icon's callback open the menu at the icon, and it works.
for event in contextmenu keyselect; do
  wine "$poke" callback "$event" 12 31 || fail "tray window not found"
  wait_for 50 menu_open "$exe" || fail "$event did not open the menu"
  xdotool key Down Return
  wait_for 50 menu_closed "$exe" || fail "menu stayed open after $event"
done
first_clicks_are() { [ "$(clicks First)" = "$1" ]; }
wait_for 50 first_clicks_are 3 || fail "items picked from keyboard-opened menus: $(cat "$out")"

# A restarted taskbar: the icon is lost, then TaskbarCreated brings it back.
wine "$poke" taskbar || fail "tray window not found"
wait_for 50 tray_shown || fail "icon not added again after TaskbarCreated"
pick_item 1 3 "$exe" && wait_for 50 grep -q '^click First' "$out" || fail "menu after TaskbarCreated"
wait_for 50 menu_closed "$exe"

# The end of the session calls the exit callback, once, and leaves the loop running.
wine "$poke" endsession || fail "tray window not found"
wait_for 50 grep -q '^exit callback' "$out" || fail "no exit callback at the end of the session"

pick_item 3 3 "$exe"
wait_exit "$pid"
status=$?
[ "$status" = 0 ] || fail "driver did not end with status 0 after Quit (status $status)"
tr -d '\r' <"$out" | tail -n 3 | paste -sd, | grep '^exit callback,click Quit,exited$' >/dev/null ||
  fail "quit sequence: $(tr -d '\r' <"$out" | paste -sd,)"
wait_for 50 tray_hidden || fail "icon still shown after Quit"

if [ "$failures" -gt 0 ]; then echo "$failures failure(s)"; exit 1; fi
echo "tray facility: all checks passed"
