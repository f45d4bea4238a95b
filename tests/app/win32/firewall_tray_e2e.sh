#!/usr/bin/env bash
# "Allow phones through the firewall..." clicked through the real tray icon under Wine: the
# controller (over stand-ins, its policy reading as a block until the change has run) shows
# the item, nothing runs before the click, the click makes the elevation request whose
# netsh runs a stand-in records, and the policy read afterwards puts the item away. Runs
# under scripts/with-wine. Usage: firewall_tray_e2e.sh firewall_tray_driver.exe netsh.exe
set -uo pipefail
driver=$1 fake=$2
here=$(cd "$(dirname "$0")" && pwd)
source "$here/tray_lib.sh"
source "$here/netsh_lib.sh"
name=$(basename "$driver")
exe='C:\Program Files\Orvane\orvane-tray.exe'
pid=""
netsh_on_exit='[ -n "$pid" ] && kill $pid 2>/dev/null'
use_fake_netsh "$fake"
log="$netsh_work/driver.log"

wine "$driver" "$exe" 2>"$log" >/dev/null &
pid=$!
wait_for 300 tray_shown || { echo "FAIL: no tray icon"; exit 1; }
wait_for 100 logged "WARNING: firewall blocks phones: block rule \"orvane-tray.exe\" covers tcp port 8765" ||
  fail "no firewall warning: $(cat "$log")"
sleep 1
[ ! -e "$netsh_runs" ] || fail "the firewall was changed without the click"

# Items: 1 the status line, 2 clients, 3 the firewall's.
pick_item 3 3 "$name" || fail "menu did not open"
ran_three() { [ "$(netsh_got | wc -l)" = 3 ]; }
wait_for 100 ran_three || fail "netsh runs after the click: '$(netsh_got)'"
[ "$(netsh_got)" = "$(netsh_want "$exe" 8765)" ] ||
  fail "netsh runs:"$'\n'"$(netsh_got)"$'\n'"want:"$'\n'"$(netsh_want "$exe" 8765)"
wait_for 50 logged "firewall lets phones in" || fail "policy not read again after the change"
logged "ACTION: asking for administrator rights to let phones through the firewall" || fail "the request not logged"

# The item is gone: 7 items remain, Quit the last.
wait_for 50 menu_closed "$name"
pick_item 7 3 "$name"
wait_exit "$pid"
status=$?
[ "$status" = 0 ] || fail "Quit: exit status $status"

if [ "$failures" -gt 0 ]; then echo "$failures failure(s)"; cat "$log"; exit 1; fi
echo "firewall tray end-to-end: all checks passed"
