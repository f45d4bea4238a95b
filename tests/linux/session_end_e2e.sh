#!/usr/bin/env bash
# The Linux program at the end of a desktop session, on X servers of the test's own inside
# the test's network namespace: the X server killed while a phone streams, SIGTERM while a
# phone streams, and SIGTERM after the X server went away unnoticed each end the program with
# status 0 after the advertisement's goodbye, leaving the port and the lock to a new copy
# that starts at once. Also the command line (--help, --version, a bad option: nothing
# starts), a second copy saying that one runs, and the port held by another program or by a
# copy in another session, told apart.
# Usage: session_end_e2e.sh orvane-tray
set -uo pipefail
exe=$(readlink -f "$1")
here=$(cd "$(dirname "$0")" && pwd)
lib="$here/../lib"
source "$here/e2e_lib.sh"
[ "${ORVANE_IN_NETNS:-}" = 1 ] || { echo "SKIP: runs only inside scripts/in-netns"; exit 77; }

fresh_user orvane-session-end
port=18771
printf '{\n  "startOnBoot": false,\n  "autoRun": true,\n  "port": %d\n}\n' "$port" >"$settings"
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill -9 "$p" 2>/dev/null; done
  wait 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

# start_x: an X server of its own; sets DISPLAY and $xpid.
start_x() {
  : >"$work/display"
  Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp -noreset 3>"$work/display" >/dev/null 2>&1 &
  xpid=$!
  pids+=("$xpid")
  wait_for 100 grep -q '[0-9]' "$work/display" || fail "Xvfb did not start"
  export DISPLAY=":$(tr -dc 0-9 <"$work/display")"
}

# start_program: sets $pid once it listens and advertises.
start_program() {
  : >"$log"
  "$exe" >>"$work/stdout" 2>&1 &
  pid=$!
  pids+=("$pid")
  wait_for 100 logged "mDNS advertising" || fail "the program did not start: $(tail -n 5 "$log" "$work/stdout")"
}

# A phone streaming motion for up to 20 s; it ends by itself when the server goes.
cat >"$work/stream.py" <<'PY'
import json, socket, sys, time
s = socket.create_connection(("127.0.0.1", int(sys.argv[1])), timeout=5)
f = s.makefile("rwb")
welcome = json.loads(f.readline()); f.readline()
f.write((json.dumps({"type": "hello", "appCode": welcome["appCode"]}) + "\n").encode()); f.flush()
end = time.monotonic() + 20
try:
    while time.monotonic() < end:
        f.write(b'{"type":"move","x":1,"y":1}\n'); f.flush(); time.sleep(0.005)
except OSError:
    pass
PY
start_stream() {
  /usr/bin/python3 "$work/stream.py" "$port" 2>/dev/null &
  pids+=($!)
  wait_for 100 logged "client connected" || fail "the phone did not connect"
}

# expect_clean_end WHAT [LINE]: the program ended with 0 after its goodbye, having logged
# LINE; a new copy starts at once on the same port (so the port and the lock are free).
expect_clean_end() {
  local status
  wait_exit "$pid"
  status=$?
  echo "$1: ended $(( ($(date +%s%N) - t0) / 1000000 )) ms after it (the aim: within 2 s)"
  [ "$status" = 0 ] || fail "$1: ended with status $status (124: still running)"
  kill -0 "$pid" 2>/dev/null && kill -9 "$pid"
  wait_for 50 grep -Fx goodbye "$work/watch" >/dev/null || fail "$1: no goodbye seen: $(cat "$work/watch")"
  kill "$watcher" 2>/dev/null
  [ -z "${2:-}" ] || logged "$2" || fail "$1: no line '$2': $(tail -n 5 "$log")"
  start_x
  start_program
  logged "server listening on" || fail "$1: a new copy could not listen: $(tail -n 3 "$log")"
  kill -TERM "$pid"
  wait_exit "$pid" >/dev/null
}

watch_mdns() {
  /usr/bin/python3 "$lib/mdns_watch.py" 30 goodbye >"$work/watch" 2>&1 &
  watcher=$!
  pids+=("$watcher")
  wait_for 50 grep -q listening "$work/watch" || fail "the mDNS watcher did not start"
}

# 1. The X server killed while a phone streams (a logout).
start_x
start_program
watch_mdns
start_stream
t0=$(date +%s%N)
kill -9 "$xpid"
expect_clean_end "X server killed" "the connection to the X server $DISPLAY was lost"

# 2. SIGTERM while a phone streams.
start_program
watch_mdns
start_stream
t0=$(date +%s%N)
kill -TERM "$pid"
expect_clean_end "SIGTERM during a stream"

# 3. The X server gone with no phone about, then SIGTERM.
start_program
watch_mdns
kill -9 "$xpid"
wait "$xpid" 2>/dev/null
t0=$(date +%s%N)
kill -TERM "$pid"
expect_clean_end "SIGTERM after the X server went away"

# 4. The command line: --help and --version print and end with 0, a bad option with 2;
# none of them listens or writes the log.
rm -f "$log"
out=$(timeout 10 "$exe" --version 2>&1); status=$?
[ "$status" = 0 ] && [[ $out =~ ^orvane-tray\ [0-9]+\.[0-9]+\.[0-9]+$ ]] || fail "--version: status $status, '$out'"
out=$(timeout 10 "$exe" --help 2>&1); status=$?
[ "$status" = 0 ] && [[ $out == *"--version"* && $out == *"$settings"* && $out == *"$log"* ]] ||
  fail "--help: status $status, '$out'"
out=$(timeout 10 "$exe" --frobnicate 2>&1 >/dev/null); status=$?
[ "$status" = 2 ] && [[ $out == *"unknown option '--frobnicate'"* ]] || fail "a bad option: status $status, '$out'"
[ -e "$log" ] && fail "the command line options wrote the log: $(cat "$log")"
(exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null && fail "something listens on $port after the options"

# 5. Without a tray on a desktop with a notification server: a notification says that the
# program runs and how to quit; a second copy says that one runs, on the terminal and by a
# notification, and ends with 0; --quit ends the copy that runs (its goodbye said) with 0.
dbus-daemon --config-file="$here/test_bus.conf" --address="unix:path=$work/bus" --nofork --print-address=3 \
  3>"$work/bus.address" 2>/dev/null &
pids+=($!)
wait_for 100 test -s "$work/bus.address" || fail "no test bus"
export DBUS_SESSION_BUS_ADDRESS=$(head -n 1 "$work/bus.address")
/usr/bin/python3 "$lib/notify_server.py" "$DBUS_SESSION_BUS_ADDRESS" 60 >"$work/notices" 2>&1 &
pids+=($!)
wait_for 100 grep -qx ready "$work/notices" || fail "the notification server did not start: $(cat "$work/notices")"
noticed() { grep -F -- "$1" "$work/notices" >/dev/null; }
start_program
wait_for 50 noticed "Orvane Server is running;" || fail "no notification at a start without a tray: $(cat "$work/notices")"
out=$(timeout 20 "$exe" 2>&1); status=$?
[ "$status" = 0 ] && [[ $out == *"already running"* ]] || fail "second copy: status $status, '$out'"
wait_for 50 noticed "Orvane Server is already running" || fail "no notification from a second copy"
watch_mdns
out=$(timeout 20 "$exe" --quit 2>&1); status=$?
[ "$status" = 0 ] || fail "--quit: status $status, '$out'"
wait_exit "$pid"
status=$?
[ "$status" = 0 ] || fail "--quit: the copy ended with status $status"
wait_for 50 grep -Fx goodbye "$work/watch" >/dev/null || fail "--quit: no goodbye"
kill "$watcher" 2>/dev/null
out=$(timeout 20 "$exe" --quit 2>&1); status=$?
[ "$status" = 1 ] && [[ $out == *"not running"* ]] || fail "--quit with none running: status $status, '$out'"
unset DBUS_SESSION_BUS_ADDRESS

# 6. The port taken: by another program, named by its process; by a copy of this program in
# another session (its own runtime folder, so its own lock), told by its greeting.
/usr/bin/python3 -c 'import socket, sys, time
s = socket.socket(); s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
s.bind(("0.0.0.0", int(sys.argv[1]))); s.listen(); time.sleep(60)' "$port" &
holder=$!
pids+=("$holder")
wait_for 50 bash -c "exec 3<>/dev/tcp/127.0.0.1/$port" 2>/dev/null || fail "the stand-in did not listen"
: >"$log"
"$exe" >>"$work/stdout" 2>&1 &
pid=$!
pids+=("$pid")
wait_for 100 logged "server not started" || fail "no line about the port in use: $(tail -n 5 "$log")"
logged "server not started: port $port is in use by another program (python3 (pid $holder))" ||
  fail "the other program not named: $(grep -F 'server not started' "$log")"
kill -TERM "$pid"; wait_exit "$pid" >/dev/null
kill "$holder"; wait "$holder" 2>/dev/null
start_program
other="$work/other-session"
mkdir -m 700 "$other"
mkdir -p "$work/other-config/orvane"
cp "$settings" "$work/other-config/orvane/"
: >"$work/other.log"
XDG_RUNTIME_DIR="$other" XDG_CONFIG_HOME="$work/other-config" "$exe" >"$work/other.log" 2>&1 &
second=$!
pids+=("$second")
wait_for 100 grep -F "server already running in another instance on :" "$work/other.log" >/dev/null ||
  fail "a copy in another session not told apart: $(grep -F -e 'server' -e 'port' "$work/other.log")"
kill -TERM "$second" "$pid"; wait_exit "$second" >/dev/null; wait_exit "$pid" >/dev/null

[ "$failures" = 0 ] && echo "PASS" || { echo "--- log"; cat "$log"; echo "--- stdout"; tail -n 20 "$work/stdout"; }
exit $((failures > 0))
