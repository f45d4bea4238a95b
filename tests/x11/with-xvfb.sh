#!/usr/bin/env bash
# Runs a command on a virtual X display of its own (Xvfb 1920x1080x24 on a free display),
# then shuts the server down. Exports DISPLAY.
# Usage: tests/x11/with-xvfb.sh COMMAND [ARG...]
set -euo pipefail

work=$(mktemp -d /tmp/orvane-xvfb.XXXXXX)
# Xvfb picks the first free display itself and writes its number to fd 3, so tests that
# start at the same time never share a server.
Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp 3>"$work/display" >"$work/xvfb.log" 2>&1 &
xvfb_pid=$!

cleanup() {
  kill "$xvfb_pid" >/dev/null 2>&1 || true
  wait "$xvfb_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

display=""
for _ in $(seq 1 200); do
  display=$(tr -dc 0-9 <"$work/display")
  [ -n "$display" ] && break
  kill -0 "$xvfb_pid" 2>/dev/null || break
  sleep 0.05
done
[ -n "$display" ] || { echo "with-xvfb: Xvfb did not start" >&2; cat "$work/xvfb.log" >&2; exit 1; }
export DISPLAY=":$display"

set +e
"$@"
status=$?
set -e
exit $status
