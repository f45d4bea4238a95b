# Helpers for driving a Wine tray icon with xdotool on the test's virtual display, over the
# helpers every end-to-end script shares.
source "$(dirname "${BASH_SOURCE[0]}")/../../lib/xscreen.sh"
# Wine shows tray icons in its own "Wine System Tray" window when no desktop tray runs; the
# first icon sits at (12, 31).

tray_window() { xdotool search --name "Wine System Tray" 2>/dev/null | head -n1; }

# Whether the program listens on its port (8765).
port_open() { (exec 3<>/dev/tcp/127.0.0.1/8765) 2>/dev/null; }
port_closed() { ! port_open; }

# Whether the tray shows an icon (Wine unmaps its tray window when the last icon goes).
tray_shown() {
  local w; w=$(tray_window)
  [ -n "$w" ] && xwininfo -id "$w" | grep 'Map State: IsViewable' >/dev/null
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

# Picks the menu's Quit (item $1) and waits for background job $2 to end; returns its exit
# status, 124 if it never ends. On a busy machine the keys can reach the menu before it has
# the keyboard, leaving it open and the program running: the pick is then tried again (at
# most three times), after closing what is left of the menu.
quit_from_menu() {
  local item=$1 pid=$2 exe=$3 status
  for _ in 1 2 3; do
    pick_item "$item" 3 "$exe"
    wait_exit "$pid"
    status=$?
    [ "$status" != 124 ] && return "$status"
    if menu_open "$exe"; then xdotool key Escape; wait_for 50 menu_closed "$exe"; fi
  done
  return 124
}

# Ends every copy of exe $1 still running in the test's Wine prefix (one started through
# `cmd /c start` is not the job the script holds), so a failed check leaves no copy behind
# to turn the next test's start into a silent second copy.
end_copies() { wine taskkill /f /im "$1" >/dev/null 2>&1 || true; }
