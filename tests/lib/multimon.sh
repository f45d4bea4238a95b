# Shared by the several-monitor end-to-end scripts (sourced, on tests/lib/with-xorg-dummy):
# the monitors as RandR lists them, and where the red laser dot is on a screenshot.

# "x y": the centre of RandR monitor $1 (DUMMY0, DUMMY1, DUMMY2) as listed now.
monitor_centre() {
  xrandr --listmonitors | awk -v name="$1" '$NF == name {
    split($3, a, /[\/x+]/); printf "%d %d\n", a[5] + int(a[1] / 2), a[6] + int(a[3] / 2) }'
}

# "x y": the centre of the red dot on the screen now (the bounding box of its pure red
# pixels, at least 50 of them), nothing when there is none. Paint the root another colour
# first (xsetroot -solid '#3366cc').
dot_centre() {
  local shot
  shot=$(mktemp /tmp/orvane-shot.XXXXXX.png)
  import -window root "$shot" 2>/dev/null
  convert "$shot" -fill black +opaque '#ff0000' -fill white -opaque '#ff0000' \
    -define connected-components:verbose=true -connected-components 8 null: 2>/dev/null |
    awk '$NF !~ /\(0\)$/ && $NF !~ /\(0,0,0\)$/ && $1 != "Objects" && $4 >= 50 {
      split($2, g, /[x+]/); printf "%d %d\n", g[3] + int(g[1] / 2), g[4] + int(g[2] / 2); exit }'
  rm -f "$shot"
}

# Whether the dot's centre is within a pixel of ($1, $2); its last place in $seen.
dot_at() {
  seen=$(dot_centre)
  [ -n "$seen" ] || return 1
  local x y
  read -r x y <<<"$seen"
  (( x >= $1 - 1 && x <= $1 + 1 && y >= $2 - 1 && y <= $2 + 1 ))
}
