# Shared by the end-to-end scripts (sourced), natively or under Wine: counted failures,
# bounded waits, the program's log, and what an X client sees of the test's own display.
# (No `grep -q` after a pipe: with pipefail the writer's SIGPIPE would turn a match into a
# failure.)

failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# Whether the log file $log holds the text; Windows line ends are ignored.
logged() { [ -f "$log" ] && tr -d '\r' <"$log" | grep -F -- "$1" >/dev/null; }

# wait_for TRIES COMMAND...: runs the command every 0.1 s until it succeeds; status 1 if it
# never does.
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

# The laser dot: the id of a viewable 14x14 window whose line in the window tree holds $1
# (its class, or under Wine the exe name in quotes).
laser_window() {
  local id
  for id in $(xwininfo -root -tree | grep -F -- "$1" | grep -F '14x14' | awk '{print $1}'); do
    [[ $(xwininfo -id "$id") == *"Map State: IsViewable"* ]] && { echo "$id"; return 0; }
  done
  return 1
}

# "x y": the upper-left corner of window $1 on the screen.
window_origin() {
  xwininfo -id "$1" | awk '/Absolute upper-left X/ {x = $4} /Absolute upper-left Y/ {y = $4} END {print x, y}'
}

# "r g b" (0 to 255) of the screen pixel at ($1, $2).
pixel() {
  import -window root -crop "1x1+$1+$2" -depth 8 txt:- 2>/dev/null |
    sed -n '2s/[^(]*(\([0-9.]*\),\([0-9.]*\),\([0-9.]*\).*/\1 \2 \3/p' | awk '{printf "%d %d %d\n", $1, $2, $3}'
}
