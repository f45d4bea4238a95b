# Helpers for driving a Wine tray icon with xdotool on the test's virtual display.
# (No `grep -q` after a pipe: with pipefail the writer's SIGPIPE would turn a match into a
# failure.)
# Wine shows tray icons in its own "Wine System Tray" window when no desktop tray runs; the
# first icon sits at (12, 31).

# Waits (bounded) until `cmd...` succeeds; status 1 if it never does.
wait_for() {
  local tries=$1; shift
  for _ in $(seq 1 "$tries"); do "$@" && return 0; sleep 0.1; done
  return 1
}

# Exit status of background job $1 once it ends (at most 15 s); 124 if it does not.
wait_exit() {
  for _ in $(seq 1 150); do
    if ! kill -0 "$1" 2>/dev/null; then
      wait "$1"
      return $?
    fi
    sleep 0.1
  done
  return 124
}

tray_window() { xdotool search --name "Wine System Tray" 2>/dev/null | head -n1; }

# Whether the tray shows an icon (Wine unmaps its tray window when the last icon goes).
tray_shown() {
  local w; w=$(tray_window)
  [ -n "$w" ] && xwininfo -id "$w" | grep 'Map State: IsViewable' >/dev/null
}

# "r g b" of one screen pixel.
pixel() {
  import -window root -crop "1x1+$1+$2" txt:- 2>/dev/null | sed -n '2s/.*(\([0-9.]*\),\([0-9.]*\),\([0-9.]*\).*/\1 \2 \3/p' |
    awk '{printf "%d %d %d\n", $1, $2, $3}'
}

# Whether a popup menu of process `$1` (an exe name) is open.
menu_open() {
  local id info
  for id in $(xwininfo -root -tree | grep -F "(\"$1\"" | grep -v 'Default IME' | awk '{print $1}'); do
    info=$(xwininfo -id "$id")
    [[ $info == *"Map State: IsViewable"* ]] && return 0
  done
  return 1
}

menu_closed() { ! menu_open "$1"; }
tray_hidden() { ! tray_shown; }

# Opens the tray menu with mouse button $2 (1 left, 3 right) and picks its item number $1
# (counting items, not separators) with the keyboard.
pick_item() {
  local n=$1 button=${2:-3} exe=$3
  xdotool mousemove 12 31 click "$button"
  wait_for 50 menu_open "$exe" || { echo "menu did not open"; return 1; }
  local keys=()
  for _ in $(seq 1 "$n"); do keys+=(Down); done
  xdotool key "${keys[@]}" Return
}
