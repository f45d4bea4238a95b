#!/usr/bin/env bash
# Shows the dot on a desktop painted a known colour, takes a screenshot of the X root
# window, and checks that the dot's middle is red while its black corners let the desktop
# show through (the colour key), as does everything around it.
# Usage: laser_screenshot.sh PATH/TO/laser_show_dot.exe   (under scripts/with-wine)
set -euo pipefail
exe=$1
work=$(mktemp -d)
pid=""
cleanup() {
  touch "$work/quit"
  if [ -n "$pid" ]; then wait "$pid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT

wine "$exe" "$(winepath -w "$work")" &
pid=$!
for _ in $(seq 1 600); do  # Wine's start-up is slow on a busy machine
  [ -e "$work/ready" ] && break
  kill -0 "$pid" 2>/dev/null || { echo "laser_show_dot ended early"; exit 1; }
  sleep 0.05
done
[ -e "$work/ready" ] || { echo "the dot did not appear"; exit 1; }
# Paint the desktop now, while the program holds its display connection: an X server whose
# last client leaves starts afresh, black.
xsetroot -solid '#3366cc'
import -window root "$work/shot.png"

# Every pixel to check, read in one pass: x y wanted what.
checks=(
  "960 540 FF0000 centre-of-the-dot"
  "957 537 FF0000 inside-the-disc"
  "953 533 3366CC window-corner-(colour-key)" "966 533 3366CC window-corner-(colour-key)"
  "953 546 3366CC window-corner-(colour-key)" "966 546 3366CC window-corner-(colour-key)"
  "940 540 3366CC desktop-beside-the-dot" "980 540 3366CC desktop-beside-the-dot"
  "960 520 3366CC desktop-beside-the-dot" "960 560 3366CC desktop-beside-the-dot"
)
format=""
for c in "${checks[@]}"; do read -r x y _ _ <<<"$c"; format+="%[hex:p{$x,$y}] "; done
read -r -a got <<<"$(convert "$work/shot.png" -format "$format" info:)"
fail=0
for i in "${!checks[@]}"; do
  read -r x y want what <<<"${checks[$i]}"
  have=${got[$i]:0:6}
  if [ "${have^^}" != "$want" ]; then echo "($x,$y) $what: got $have, want $want"; fail=1; fi
done
[ $fail = 0 ] && echo "dot red at (960,540), desktop around it"
exit $fail
