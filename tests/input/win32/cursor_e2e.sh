#!/usr/bin/env bash
# The controller's Move reaches the X cursor: Move(10, 0) moves it by 50 positions and
# Move(0.1, 0) twice by one. Runs under scripts/with-wine (DISPLAY and WINEPREFIX set).
set -euo pipefail
tool=$1

x_of() { xdotool getmouselocation | sed -n 's/^x:\([0-9]*\) y:\([0-9]*\).*/\1 \2/p'; }
# The X pointer follows a Windows cursor move asynchronously: poll for a short, bounded time.
expect() {
  local got
  for _ in $(seq 1 40); do
    got=$(x_of)
    if [ "$got" = "$1" ]; then echo "ok: $2 ($got)"; return; fi
    sleep 0.05
  done
  echo "FAIL: $2: cursor at '$got', want '$1'" >&2
  exit 1
}

wine "$tool" home 300 200
expect "300 200" "home"
wine "$tool" move 10 0 1
expect "350 200" "Move(10, 0) moves by 50"
wine "$tool" move 0.1 0 2
expect "351 200" "Move(0.1, 0) twice moves by one"
wine "$tool" move 0 -0.3 1
expect "351 199" "Move(0, -0.3) moves up by one"
