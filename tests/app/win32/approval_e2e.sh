#!/usr/bin/env bash
# Asking before a new phone, in the whole program under Wine: with askBeforeNewPhones on, a
# phone from a non-loopback address of the test's namespace makes the "Orvane Server" dialog
# appear and its move does nothing; Alt+A allows it and its next move moves the cursor; a
# second phone from another address is denied with Escape and closed. Runs under
# scripts/with-wine inside scripts/in-netns.
# Usage: approval_e2e.sh orvane-tray.exe
set -uo pipefail
exe=$1
here=$(cd "$(dirname "$0")" && pwd)
source "$here/tray_lib.sh"
[ "${ORVANE_IN_NETNS:-}" = 1 ] || { echo "SKIP: runs only inside scripts/in-netns"; exit 77; }
dir="$ORVANE_WINE_APPDATA/orvane"
log="$dir/server.log"
work=$(mktemp -d /tmp/orvane-approval-e2e.XXXXXX)
ip addr add 169.254.77.8/16 dev lo 2>/dev/null || true

rm -rf "$dir"
mkdir -p "$dir"
printf '{\n  "startOnBoot": false,\n  "autoRun": true,\n  "port": 8765\n}' >"$dir/settings.json"
printf '{"askBeforeNewPhones": true, "approved": []}' >"$dir/peers.json"
wine "$exe" >/dev/null 2>&1 &
pid=$!
phones=()
# The second phone's address goes again: the discovery tests in this namespace count the
# addresses on lo.
trap 'kill $pid "${phones[@]}" 2>/dev/null; end_copies "$(basename "$exe")"; ip addr del 169.254.77.8/16 dev lo 2>/dev/null; rm -rf "$work"' EXIT

# phone SOURCE GO_FILE: hello and a move; then pings until GO_FILE exists, then another move;
# prints "pong" per answer and "closed" when the server closes (at most 60 s).
phone() { python3 "$here/../../lib/waiting_phone.py" "$1" 8765 '{"type":"move","x":60,"y":40}' 60 "$2"; }
dialog() { xdotool search --onlyvisible --name '^Orvane Server$' 2>/dev/null | head -n1; }
has_dialog() { [ -n "$(dialog)" ]; }
no_dialog() { [ -z "$(dialog)" ]; }
press() {
  local w
  w=$(dialog)
  [ -n "$w" ] || return 1
  xdotool windowfocus --sync "$w" 2>/dev/null
  xdotool key --clearmodifiers "$1"
}

wait_for 300 port_open || { echo "FAIL: nothing listens on 8765: $(cat "$log" 2>&1)"; exit 1; }

# The first phone waits: the dialog appears, the move does nothing, pings are answered.
xdotool mousemove 400 300
sleep 0.2
phone 169.254.77.7 "$work/go1" >"$work/phone1" 2>&1 &
phones+=($!)
wait_for 100 has_dialog || fail "no dialog titled 'Orvane Server'"
wait_for 50 grep -q pong "$work/phone1" || fail "the waiting phone's ping went unanswered"
logged "phone at 169.254.77.7 waits for approval" || fail "no waiting line"
eval "$(xdotool getmouselocation --shell)"
[ "$X" = 400 ] && [ "$Y" = 300 ] || fail "the waiting phone moved the cursor to ($X,$Y)"

# Alt+A allows it: the dialog goes, the next move moves the cursor.
press alt+a
wait_for 50 logged "phone at 169.254.77.7 approved" || fail "Alt+A did not allow: $(tail -n 3 "$log")"
wait_for 50 no_dialog || fail "the dialog stayed after Alt+A"
touch "$work/go1"
moved() { eval "$(xdotool getmouselocation --shell)"; [ "$X" -gt 400 ] && [ "$Y" -gt 300 ]; }
wait_for 50 moved || fail "the allowed phone's move did not move the cursor: ($X,$Y)"
grep -F '"169.254.77.7"' "$dir/peers.json" >/dev/null || fail "approval not saved: $(cat "$dir/peers.json")"

# A second phone from another address: Escape denies it and its connection is closed.
phone 169.254.77.8 "$work/go2" >"$work/phone2" 2>&1 &
phones+=($!)
wait_for 100 has_dialog || fail "no dialog for the second phone"
press Escape
wait_for 50 logged "phone at 169.254.77.8 denied" || fail "Escape did not deny: $(tail -n 3 "$log")"
wait_for 100 grep -q closed "$work/phone2" || fail "the denied phone's connection stayed open"

[ "$failures" = 0 ] && echo "PASS"
exit $((failures > 0))
