#!/usr/bin/env bash
# Under Wine, inside the test's network namespace: the command line (--version, a bad
# option) starting nothing; fast user switching: the session notice
# that another user switched in closes the port (as "Stop Server" would), the notice that
# the session has the console again opens it. Also: Wine has no firewall, so the program
# says once that it could not read the policy and claims no block. Last, the end of the
# Windows session ends it after its goodbye. (Quit is the tray test's.) Runs under
# scripts/with-wine. Usage: session_e2e.sh orvane-tray.exe tray_poke.exe
set -uo pipefail
exe=$1 poke=$2
here=$(cd "$(dirname "$0")" && pwd)
source "$here/tray_lib.sh"
name=$(basename "$exe")
dir="$ORVANE_WINE_APPDATA/orvane"
log="$dir/server.log"
count() { tr -d '\r' <"$log" | grep -c -F -- "$1"; }

# A copy that an earlier test could not end holds the lock and the port: this copy would
# end at once.
port_open && { echo "FAIL: port 8765 is taken before the start (a copy left by an earlier test?)"; exit 1; }
rm -rf "$dir"
# The command line answers on standard output (or error) and starts nothing.
out=$(wine "$exe" --version 2>/dev/null | tr -d '\r'); status=$?
[[ $out =~ ^orvane-tray\ [0-9]+\.[0-9]+\.[0-9]+$ ]] || fail "--version printed '$out'"
out=$(wine "$exe" --frobnicate 2>&1 >/dev/null | tr -d '\r')
[[ $out == *"unknown option '--frobnicate'"* ]] || fail "a bad option printed '$out'"
wine "$exe" --frobnicate >/dev/null 2>&1
[ "$?" = 2 ] || fail "a bad option did not end with status 2"
port_open && fail "the command line options started the server"
[ -e "$log" ] && fail "the command line options wrote the log"
wine "$exe" >/dev/null 2>&1 &
pid=$!
trap 'kill $pid 2>/dev/null' EXIT

wait_for 300 port_open || { echo "FAIL: nothing listens on 8765"; exit 1; }
wait_for 50 tray_shown || fail "no tray icon"
logged "session notices unavailable" && fail "no session notices: $(grep -F 'session notices' "$log")"

wine "$poke" session disconnect || fail "tray window not found"
wait_for 100 port_closed || fail "port still open after the session was disconnected"
wait_for 50 logged "session disconnected: stopping the server and its advertisement" || fail "disconnect not logged"
wine "$poke" session connect
wait_for 100 port_open || fail "port not open again after the session was connected"
wait_for 50 logged "session connected again: starting the server" || fail "connect not logged"
# A second connect notice changes nothing.
wine "$poke" session connect
sleep 0.5
[ "$(count "session connected again")" = 1 ] || fail "a second connect notice acted again"

[ "$(count "firewall policy could not be read")" = 1 ] ||
  fail "firewall policy failure said $(count "firewall policy could not be read") times"
logged "WARNING: firewall" && fail "a firewall block claimed under Wine"

# Windows ending the session: the program says goodbye on the network, logs why and ends
# with status 0 while WM_ENDSESSION is handled.
watch="$ORVANE_WINE_APPDATA/mdns_watch.out"
/usr/bin/python3 "$here/../../lib/mdns_watch.py" 30 goodbye >"$watch" 2>&1 &
watcher=$!
wait_for 50 grep -q listening "$watch" || fail "the mDNS watcher did not start"
wine "$poke" endsession || fail "tray window not found, or the end of the session refused"
wait_exit "$pid"
status=$?
[ "$status" = 0 ] || fail "ended with status $status at the end of the session (124: still running)"
wait_for 50 grep -Fx goodbye "$watch" >/dev/null || fail "no goodbye at the end of the session: $(cat "$watch")"
kill "$watcher" 2>/dev/null
logged "Windows is ending the session: quitting" || fail "the end of the session not logged"
port_closed || fail "port still open after the end of the session"

if [ "$failures" -gt 0 ]; then echo "$failures failure(s)"; tail -n 20 "$log" 2>/dev/null; exit 1; fi
echo "session end-to-end: all checks passed"
