#!/usr/bin/env bash
# The whole program under Wine on the test's virtual display, inside the test's network
# namespace: start-up with logging and default settings, the server on 8765 and its
# advertisement, a phone moving the cursor and showing the laser dot, a second copy, the
# tray menu driven through the real icon, and Quit. Runs under scripts/with-wine.
# Usage: tray_e2e.sh orvane-tray.exe tray_poke.exe
set -uo pipefail
exe=$1 poke=$2
here=$(cd "$(dirname "$0")" && pwd)
source "$here/tray_lib.sh"
name=$(basename "$exe")
dir="$ORVANE_WINE_APPDATA/orvane"
log="$dir/server.log"
settings="$dir/settings.json"
runkey='HKCU\Software\Microsoft\Windows\CurrentVersion\Run'
run_value() { wine reg query "$runkey" /v Orvane 2>/dev/null | tr -d '\r' | sed -n 's/^    Orvane    REG_SZ    //p'; }
has_run_value() { [ -n "$(run_value)" ]; }
no_run_value() { [ -z "$(run_value)" ]; }
settings_boot() { grep -F "\"startOnBoot\": $1," "$settings" >/dev/null; }
# The laser overlay: a window of the program.
laser_dot() { laser_window "(\"$name\""; }

rm -rf "$dir"
wine "$exe" >/dev/null 2>&1 &
pid=$!
trap 'kill $pid 2>/dev/null; end_copies "$name"' EXIT

# Start-up: the log's first line, the default settings, the listener, the advertisement.
wait_for 300 logged "logging to" || { echo "FAIL: no log file at $log"; exit 1; }
user=$(basename "$(dirname "$(dirname "$ORVANE_WINE_APPDATA")")")
want="logging to C:\\users\\$user\\AppData\\Roaming\\orvane\\server.log"
first=$(head -n1 "$log" | tr -d '\r')
[[ $first =~ ^[0-9]{4}/[0-9]{2}/[0-9]{2}\ [0-9]{2}:[0-9]{2}:[0-9]{2}\ (.*)$ ]] && [ "${BASH_REMATCH[1]}" = "$want" ] ||
  fail "first log line '$first', want '$want'"
wait_for 100 test -s "$settings"
[ "$(cat "$settings" 2>/dev/null)" = $'{\n  "startOnBoot": false,\n  "autoRun": true,\n  "port": 8765\n}' ] ||
  fail "default settings not written: $(cat "$settings" 2>&1)"
wait_for 100 port_open || fail "nothing listens on 8765"
ad=$(/usr/bin/python3 "$here/../../lib/browse.py" 10)
[[ $ad == *"._orvane._tcp.local. 8765 "*"product=Orvane"* ]] || fail "advertisement not found: '$ad'"
wait_for 50 tray_shown || fail "no tray icon"

# A phone: motion moves the X cursor, the laser shows its dot.
xdotool mousemove 400 300
sleep 0.2
out=$(python3 "$here/../../lib/phone.py" 8765 0.5 '{"type":"move","x":60,"y":40}' '{"type":"laser","state":"on"}' \
  '{"type":"gyro","action":"calibrate"}' '{"type":"gyro","pitch":0,"yaw":0}' 2>&1)
[[ $out == *'"type":"welcome"'* ]] || fail "no welcome from the server: $out"
wait_for 50 logged "client connected: 127.0.0.1:" || fail "no 'client connected' line"
eval "$(xdotool getmouselocation --shell)"
[ "$X" -gt 400 ] && [ "$Y" -gt 300 ] || fail "cursor did not move right and down from (400,300): now ($X,$Y)"
if wait_for 50 laser_dot >/dev/null; then
  read -r lx ly < <(window_origin "$(laser_dot)")
  read -r r g b < <(pixel $((lx + 7)) $((ly + 7)))
  [ "${r:-0}" -gt 150 ] && [ "${g:-255}" -lt 100 ] || fail "laser dot centre is ($r $g $b), not red"
else
  fail "no laser dot window"
fi
wait_for 50 logged "client disconnected: 127.0.0.1:" || fail "no 'client disconnected' line"

# A second copy ends at once with status 0 and writes nothing.
before=$(md5sum <"$log")
timeout 60 wine "$exe" >/dev/null 2>&1
status=$?
[ "$status" = 0 ] || fail "second copy ended with status $status"
sleep 1
[ "$(md5sum <"$log")" = "$before" ] || fail "second copy wrote to the log: $(tail -n 3 "$log")"

# The menu through the real icon: items 3 start/stop, 4 start on boot, 5 ask before a new
# phone, 7 "Laser screen", 9 settings folder, 10 quit (separators and the hidden Allow/Deny
# items are not in the keyboard's count).
pick_item 3 3 "$name" && wait_for 100 port_closed || fail "Stop Server: port still open"
wait_for 50 menu_closed "$name"
pick_item 3 1 "$name" && wait_for 100 port_open || fail "Start Server: port not open again"
wait_for 50 menu_closed "$name"
pick_item 4 3 "$name" && wait_for 100 has_run_value && wait_for 50 settings_boot true ||
  fail "Start on boot on: Run value '$(run_value)', settings $(cat "$settings")"
[[ $(run_value) == '"'*'\orvane-tray.exe"' ]] || fail "Run value '$(run_value)' is not the quoted exe path"
wait_for 50 menu_closed "$name"
pick_item 4 3 "$name" && wait_for 100 no_run_value && wait_for 50 settings_boot false ||
  fail "Start on boot off: Run value '$(run_value)', settings $(cat "$settings")"
wait_for 50 menu_closed "$name"
peers="$dir/peers.json"
peers_ask() { grep -F "\"askBeforeNewPhones\": $1," "$peers" >/dev/null 2>&1; }
pick_item 5 3 "$name" && wait_for 50 peers_ask true || fail "ask before a new phone on: peers $(cat "$peers" 2>&1)"
wait_for 50 menu_closed "$name"
pick_item 5 3 "$name" && wait_for 50 peers_ask false || fail "ask before a new phone off: peers $(cat "$peers" 2>&1)"
wait_for 50 menu_closed "$name"
pick_item 9 3 "$name" && wait_for 50 logged "opening config dir: C:\\users\\$user\\AppData\\Roaming\\orvane" ||
  fail "Open Settings Folder not logged"
wait_for 50 menu_closed "$name"
# The folder opens in a file browser window named after it; closed again afterwards, as it
# covers the tray and would outlive the test.
folder_window() { xdotool search --name '^orvane$' 2>/dev/null | head -n1; }
has_folder_window() { [ -n "$(folder_window)" ]; }
no_folder_window() { [ -z "$(folder_window)" ]; }
if wait_for 100 has_folder_window; then
  wine "$poke" close orvane
  wait_for 100 no_folder_window || fail "file browser window did not close"
else
  fail "no file browser window for the settings folder"
fi

quit_from_menu 10 "$pid" "$name"
status=$?
[ "$status" = 0 ] || fail "Quit: exit status $status"
wait_for 50 tray_hidden || fail "icon still shown after Quit"

# Without %AppData% the program still runs and shows its icon, but writes no log file.
rm -rf "$dir"
wine cmd /c "set APPDATA=&& start /wait $(winepath -w "$exe")" >/dev/null 2>&1 &
pid=$!
wait_for 300 tray_shown || fail "no tray icon without %AppData%"
sleep 1
[ ! -e "$log" ] || fail "a log file was written without %AppData%"
quit_from_menu 10 "$pid" "$name"
status=$?
[ "$status" = 0 ] || fail "Quit without %AppData%: exit status $status"

if [ "$failures" -gt 0 ]; then echo "$failures failure(s)"; tail -n 20 "$log" 2>/dev/null; exit 1; fi
echo "tray end-to-end: all checks passed"
