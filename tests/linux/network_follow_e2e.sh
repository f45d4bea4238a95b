#!/usr/bin/env bash
# The advertisement follows the network, in a namespace of the test's own whose loopback has
# no address to advertise at first (login before the Wi-Fi is up): the program starts and
# says it waits for an address; an address added later is announced at once and found by a
# real browser; that address removed and another added: the new one announced, the old one
# withdrawn; logind's resume signal on a system bus of the test's own: announced again. A
# send failing over and over (IPv6 here has no route) is logged once.
# Usage: network_follow_e2e.sh orvane-tray
set -uo pipefail
exe=$(readlink -f "$1")
here=$(cd "$(dirname "$0")" && pwd)
lib="$here/../lib"
source "$here/e2e_lib.sh"
[ "${ORVANE_IN_NETNS:-}" = 1 ] || { echo "SKIP: runs only inside scripts/in-netns"; exit 77; }
# A namespace of its own inside the run's: loopback with multicast, no address but 127.0.0.1.
if [ "${ORVANE_BARE_NETNS:-}" != 1 ]; then
  exec env ORVANE_BARE_NETNS=1 unshare -n -- bash "$0" "$@"
fi
ip link set lo up && ip link set lo multicast on && ip route add 224.0.0.0/4 dev lo || { echo "FAIL: no namespace"; exit 1; }

fresh_user orvane-network-follow
unset DISPLAY
port=18772
printf '{\n  "startOnBoot": false,\n  "autoRun": true,\n  "port": %d\n}\n' "$port" >"$settings"
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill -9 "$p" 2>/dev/null; done
  wait 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
count() { grep -c -F -- "$1" "$log"; }
# seen LINE: the watcher has printed LINE.
seen() { grep -Fx -- "$1" "$work/watch" >/dev/null; }

# A system bus of the test's own, where a stand-in for logind says the host woke up.
dbus-daemon --config-file="$here/test_bus.conf" --address="unix:path=$work/system_bus" --nofork --print-address=3 \
  3>"$work/bus" 2>/dev/null &
pids+=($!)
wait_for 100 test -s "$work/bus" || fail "no test bus"
DBUS_SYSTEM_BUS_ADDRESS=$(head -n 1 "$work/bus") "$exe" >"$work/stdout" 2>&1 &
pid=$!
pids+=("$pid")
wait_for 100 logged "mDNS advertising" || fail "no advertisement: $(tail -n 5 "$log")"
logged "no usable address on any interface yet" || fail "no line saying that no address can be advertised yet"

/usr/bin/python3 "$lib/mdns_watch.py" 60 >"$work/watch" 2>&1 &
pids+=($!)
wait_for 50 seen listening || fail "the mDNS watcher did not start"

# An address appears: announced at once (the aim is within 2 s), and a browser finds it.
start=$(date +%s%N)
ip addr add 169.254.10.1/16 dev lo
wait_for 100 seen "announce 169.254.10.1" || fail "the new address was not announced: $(cat "$work/watch")"
echo "announced $(( ($(date +%s%N) - start) / 1000000 )) ms after the address appeared"
ad=$(/usr/bin/python3 "$lib/browse.py" 10)
[[ $ad == *"._orvane._tcp.local. $port "* ]] || fail "a browser did not find the service: '$ad'"

# The address goes and another comes (another network): the old one withdrawn, the new one
# announced.
ip addr del 169.254.10.1/16 dev lo
ip addr add 169.254.20.2/16 dev lo
wait_for 100 seen "withdraw 169.254.10.1" || fail "the old address was not withdrawn: $(cat "$work/watch")"
wait_for 100 seen "announce 169.254.20.2" || fail "the new address was not announced: $(cat "$work/watch")"

# A resume from sleep: probed and announced again though nothing changed.
announced() { grep -c -Fx "announce 169.254.20.2" "$work/watch"; }
more_than() { [ "$(announced)" -gt "$1" ]; }
wait_for 30 more_than 1
before=$(announced)
# (--session: a client of the bus; with --address gdbus would not say hello to it.)
DBUS_SESSION_BUS_ADDRESS=$(head -n 1 "$work/bus") gdbus emit --session --object-path /org/freedesktop/login1 \
  --signal org.freedesktop.login1.Manager.PrepareForSleep false >/dev/null || fail "the resume signal not sent"
wait_for 100 more_than "$before" || fail "no announcement after a resume from sleep"

[ "$(count "no usable address on any interface yet")" = 1 ] || fail "the missing address was logged $(count "no usable address") times"
logged "an address to advertise appeared" || fail "no line saying that an address appeared"
for family in IPv4 IPv6; do
  n=$(count "on lo ($family) failed")
  [ "$n" -le 1 ] || fail "a failing $family send was logged $n times"
done

kill -TERM "$pid"
wait_exit "$pid"
status=$?
[ "$status" = 0 ] || fail "ended with status $status after SIGTERM"

[ "${ORVANE_SHOW_LOG:-}" = 1 ] && cat "$log"
[ "$failures" = 0 ] && echo "PASS" || { echo "--- log"; cat "$log"; echo "--- watch"; cat "$work/watch"; }
exit $((failures > 0))
