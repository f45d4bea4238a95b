#!/usr/bin/env bash
# The Linux program's tray icon on a private session bus with a tray host of the test's own
# (sni_host_check): without a watcher the program runs without a tray; with one, the item
# registers with its icon and the controller's menu, a click on the check box works, a
# restarted watcher gets a fresh registration and "Quit Orvane" ends the program with 0;
# SIGTERM quits through the menu's Quit too. Runs under scripts/with-xvfb.
# Usage: sni_e2e.sh orvane-tray sni_host_check test_bus.conf
set -uo pipefail
exe=$(readlink -f "$1")
check=$(readlink -f "$2")
conf=$(readlink -f "$3")
source "$(dirname "$0")/e2e_lib.sh"
# The program starts its server: never outside a namespace of the test run's own.
[ "${ORVANE_IN_NETNS:-}" = 1 ] || { echo "SKIP: runs only inside scripts/in-netns"; exit 77; }

fresh_user orvane-sni-e2e
# No server start, so no advertisement: the menu shows the stopped server.
printf '{\n  "startOnBoot": false,\n  "autoRun": false,\n  "port": 18799\n}\n' >"$settings"

pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null; done
  wait 2>/dev/null
  # The second phone's address goes again: the discovery tests in this namespace count the
  # addresses on lo.
  ip addr del 169.254.77.8/16 dev lo 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

# The bus where a desktop session has it, $XDG_RUNTIME_DIR/bus.
dbus-daemon --config-file="$conf" --address="unix:path=$XDG_RUNTIME_DIR/bus" --nofork --print-address=3 \
  3>"$work/address" 2>"$work/bus.log" &
pids+=($!)
wait_for 100 test -s "$work/address" || { echo "FAIL: no test bus: $(cat "$work/bus.log")"; exit 1; }
bus=$(head -n 1 "$work/address")

# Waits for the program to end, after a signal if one is named; its exit status in $status.
stop_program() {
  local pid=$1 signal=${2:-}
  [ -n "$signal" ] && kill "-$signal" "$pid" 2>/dev/null
  for _ in $(seq 1 200); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
  if kill -0 "$pid" 2>/dev/null; then
    kill -KILL "$pid"
    wait "$pid" 2>/dev/null
    status="still running after 20 s"
  else
    wait "$pid"
    status=$?
  fi
}

# 1. A bus without a watcher: no tray, and no icon looked for.
"$exe" >"$work/stdout1" 2>&1 &
pid=$!
wait_for 100 logged "no tray icon on this desktop" || fail "no headless line without a watcher: $(tail -n 3 "$log")"
sleep 0.5  # the controller's start, which would log an icon failure
stop_program "$pid" TERM
[ "$status" = 0 ] || fail "without a watcher: ended with '$status' after SIGTERM"
logged "tray icon unavailable" && fail "the icon was looked for without a tray"
logged "tray icon shown" && fail "a tray was used without a watcher"
: >"$log"

# 2. A watcher: the host checks the item and its menu, clicks, restarts, quits.
DBUS_SESSION_BUS_ADDRESS="$bus" "$check" full "$bus" "$work/ready2" >"$work/check2" 2>&1 &
checkpid=$!
pids+=($checkpid)
wait_for 100 test -e "$work/ready2" || fail "the host did not start: $(cat "$work/check2")"
DBUS_SESSION_BUS_ADDRESS="$bus" "$exe" >"$work/stdout2" 2>&1 &
pid=$!
wait "$checkpid"
[ $? = 0 ] || fail "the tray host's checks: $(cat "$work/check2")"
stop_program "$pid"
[ "$status" = 0 ] || fail "after 'Quit Orvane': ended with '$status'"
logged "tray icon shown through the desktop's status notifier host" || fail "no line saying the tray is used"
logged "tray icon unavailable" && fail "the icon file was not found: $(grep -F 'tray icon' "$log")"
logged "tray icon registered again with the restarted tray host" || fail "no line for the fresh registration"
grep -F '"startOnBoot": true' "$settings" >/dev/null || fail "the click did not save startOnBoot: $(cat "$settings")"
[ -f "$XDG_CONFIG_HOME/autostart/orvane.desktop" ] || fail "the click wrote no autostart entry"
: >"$log"

# 3. SIGTERM with a tray (the bus found through $XDG_RUNTIME_DIR): the menu's Quit, status 0.
DBUS_SESSION_BUS_ADDRESS="$bus" "$check" watch "$bus" "$work/ready3" >"$work/check3" 2>&1 &
checkpid=$!
pids+=($checkpid)
wait_for 100 test -e "$work/ready3" || fail "the host did not start: $(cat "$work/check3")"
"$exe" >"$work/stdout3" 2>&1 &
pid=$!
wait_for 300 grep -Fx "menu ready" "$work/check3" >/dev/null || fail "no menu through the runtime-dir bus: $(cat "$work/check3")"
stop_program "$pid" TERM
[ "$status" = 0 ] || fail "with a tray: ended with '$status' after SIGTERM"
logged "received signal 15, quitting" || fail "SIGTERM not logged: $(tail -n 3 "$log")"
kill -TERM "$checkpid"
wait "$checkpid" || fail "the watching host: $(cat "$work/check3")"

# 4. Asking before a new phone: the phone at 169.254.77.7 (the namespace's own address) waits
# and is allowed from the menu; one at 169.254.77.8 is denied from the notification.
: >"$log"
ip addr add 169.254.77.8/16 dev lo 2>/dev/null || true
printf '{\n  "startOnBoot": false,\n  "autoRun": true,\n  "port": 18799\n}\n' >"$settings"
printf '{"askBeforeNewPhones": true, "approved": []}\n' >"$dir/peers.json"
# phone SOURCE: hello, a move, then a ping every 0.2 s; prints "pong" for each answer and
# "closed" when the server closes (at most 30 s).
phone() { python3 "$(dirname "$0")/../lib/waiting_phone.py" "$1" 18799 '{"type":"move","x":5,"y":5}' 30; }
DBUS_SESSION_BUS_ADDRESS="$bus" "$check" approve "$bus" "$work/ready4" >"$work/check4" 2>&1 &
checkpid=$!
pids+=($checkpid)
wait_for 100 test -e "$work/ready4" || fail "the host did not start: $(cat "$work/check4")"
DBUS_SESSION_BUS_ADDRESS="$bus" "$exe" >"$work/stdout4" 2>&1 &
pid=$!
wait_for 300 logged "server listening" || fail "no server: $(tail -n 3 "$log")"
phone 169.254.77.7 >"$work/phone1" 2>&1 &
pids+=($!)
wait_for 100 grep -Fx allowed "$work/check4" >/dev/null || fail "not allowed from the menu: $(cat "$work/check4")"
phone 169.254.77.8 >"$work/phone2" 2>&1 &
pids+=($!)
wait "$checkpid" || fail "the approving host: $(cat "$work/check4")"
wait_for 100 grep -Fx closed "$work/phone2" >/dev/null || fail "the denied phone was not closed: $(cat "$work/phone2")"
grep -Fx pong "$work/phone2" >/dev/null || fail "the waiting phone's pings went unanswered"
logged "phone at 169.254.77.7 waits for approval" || fail "no waiting line for .7"
logged "phone at 169.254.77.7 approved" || fail "no approval line for .7"
logged "phone at 169.254.77.8 denied" || fail "no denial line for .8"
grep -F '"169.254.77.7"' "$dir/peers.json" >/dev/null || fail "approval not saved: $(cat "$dir/peers.json")"
grep -F '169.254.77.8' "$dir/peers.json" >/dev/null && fail "the denied phone was saved"
stop_program "$pid" TERM
[ "$status" = 0 ] || fail "after the approvals: ended with '$status' after SIGTERM"

[ "$failures" = 0 ] && echo "PASS" || { echo "--- program"; cat "$work"/stdout*; }
exit $((failures > 0))
