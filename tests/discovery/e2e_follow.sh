#!/usr/bin/env bash
# The advertisement following the addresses on loopback in the test run's namespace, with
# the system's notices stood in for by the advertise program's "network" line (Wine gives
# none): an address added is announced, an address removed is withdrawn and its successor
# announced, and "resume" probes and announces afresh. Needs the mdns_5353 lock (it changes
# the run namespace's loopback for its time, and listens on the group).
# Usage: e2e_follow.sh COMMAND... (the advertise program, under wine or not)
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../lib/xscreen.sh"
[ "${ORVANE_IN_NETNS:-}" = 1 ] || { echo "SKIP: runs only inside scripts/in-netns"; exit 77; }
work=$(mktemp -d /tmp/orvane-follow.XXXXXX)
a1=169.254.31.3 a2=169.254.32.4
pids=()
cleanup() {
  exec 4>&- 2>/dev/null
  for p in "${pids[@]}"; do kill -9 "$p" 2>/dev/null; done
  ip addr del "$a1/16" dev lo 2>/dev/null
  ip addr del "$a2/16" dev lo 2>/dev/null
  wait 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
seen() { grep -Fx -- "$1" "$work/watch" >/dev/null; }
said() { tr -d '\r' <"$work/out" | grep -F -- "$1" >/dev/null; }

mkfifo "$work/in"
"$@" 18790 60 <"$work/in" >"$work/out" 2>&1 &
pids+=($!)
exec 4>"$work/in"
wait_for 300 said "mDNS advertising" || fail "no advertisement: $(cat "$work/out")"
/usr/bin/python3 "$here/../lib/mdns_watch.py" 60 >"$work/watch" 2>&1 &
pids+=($!)
wait_for 50 seen listening || fail "the mDNS watcher did not start"

ip addr add "$a1/16" dev lo
echo network >&4
wait_for 100 seen "announce $a1" || fail "$a1 not announced: $(cat "$work/watch")"

ip addr del "$a1/16" dev lo
ip addr add "$a2/16" dev lo
echo network >&4
wait_for 100 seen "withdraw $a1" || fail "$a1 not withdrawn: $(cat "$work/watch")"
wait_for 100 seen "announce $a2" || fail "$a2 not announced: $(cat "$work/watch")"

# A resume probes and announces again though nothing changed: wait for the change's own
# two announcements first, then count.
announced() { grep -c -Fx "announce $a2" "$work/watch"; }
more_than() { [ "$(announced)" -gt "$1" ]; }
wait_for 30 more_than 1
before=$(announced)
echo resume >&4
wait_for 100 more_than "$before" || fail "no announcement after a resume: $(cat "$work/watch")"

echo close >&4
wait_for 100 seen goodbye || fail "no goodbye: $(cat "$work/watch")"
[ "$failures" = 0 ] && echo PASS || { echo "--- program"; cat "$work/out"; }
exit $((failures > 0))
