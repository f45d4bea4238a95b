# Shared by the end-to-end scripts on headless Wayland compositors (sourced after
# e2e_lib.sh): a folder for the compositor and its clients, which run as nobody (sway
# refuses root, and KWin reads a client's executable through /proc), the probe client's log,
# a phone, and the pointer phases every compositor must pass alike.

# wayland_test_needs TOOL...: the test runs only inside scripts/in-netns (elsewhere it is
# skipped) and only with every TOOL installed (else it fails, naming the one missing).
wayland_test_needs() {
  [ "${ORVANE_IN_NETNS:-}" = 1 ] || { echo "SKIP: runs only inside scripts/in-netns"; exit 77; }
  local tool
  for tool in "$@"; do
    command -v "$tool" >/dev/null || { echo "FAIL: $tool is not installed (scripts/bootstrap installs it)"; exit 1; }
  done
}

# nobody_settings PORT: the program's settings in nobody's home (the server started at once
# on PORT, no start at login), the whole home given to nobody, and $log the program's log.
nobody_settings() {
  mkdir -p "$desk/home/.config/orvane"
  printf '{\n  "startOnBoot": false,\n  "autoRun": true,\n  "port": %d\n}\n' "$1" >"$desk/home/.config/orvane/settings.json"
  chown -R 65534:65534 "$desk/home"
  log="$desk/home/.config/orvane/server.log"
}

# desk_setup NAME: a new folder $desk (/tmp/NAME.XXXXXX) with the session's runtime folder
# $desk/run and a home $desk/home, both nobody's; at exit, ends the process groups
# start_nobody made, and removes the folders.
desk_setup() {
  unset DISPLAY WAYLAND_DISPLAY
  desk=$(mktemp -d "/tmp/$1.XXXXXX")
  chmod 755 "$desk"
  mkdir -p "$desk/run" "$desk/home"
  chown 65534:65534 "$desk/run" "$desk/home"
  chmod 700 "$desk/run"
  pids=()
  trap desk_cleanup EXIT
}
desk_cleanup() {
  for p in "${pids[@]}"; do kill -- "-$p" 2>/dev/null || kill "$p" 2>/dev/null; done
  wait 2>/dev/null
  rm -rf "$work" "$desk"
}
# as_nobody [VAR=VALUE...] COMMAND...: runs the command as nobody in the session's folders.
as_nobody() {
  setpriv --reuid=65534 --regid=65534 --clear-groups env -i LANG=C.UTF-8 PATH=/usr/bin:/bin HOME="$desk/home" \
    XDG_RUNTIME_DIR="$desk/run" "$@"
}
# start_nobody [VAR=VALUE...] COMMAND...: the same in the background, as a process group of
# its own whose id ($started, the command's own pid) goes to pids.
start_nobody() {
  setsid setpriv --reuid=65534 --regid=65534 --clear-groups env -i LANG=C.UTF-8 PATH=/usr/bin:/bin \
    HOME="$desk/home" XDG_RUNTIME_DIR="$desk/run" "$@" &
  started=$!
  pids+=("$started")
}

# start_probe SOCKET PROBE: the probe window on the compositor's socket, mapped.
start_probe() {
  start_nobody WAYLAND_DISPLAY="$1" timeout 100 "$2" >"$desk/probe.log" 2>&1
  wait_for 100 seen configured || { echo "FAIL: the probe window did not map: $(cat "$desk/probe.log")"; exit 1; }
}
seen() { grep -E -- "$1" "$desk/probe.log" >/dev/null; }
# The probe's events from the line matching $1 on, as "event args" without the time.
events_since() { sed -E 's/^[0-9.]+ //' "$desk/probe.log" | sed -n "/$1/,\$p"; }
phone() { /usr/bin/python3 "$lib/phone.py" "$port" 0.3 "$@" >/dev/null || fail "the phone could not connect"; }

check_moves() {
  # Moves, each step awaited (a burst may reach the desktop as one move): far up-left holds
  # the pointer in the corner, then 80,60 is (400,300); 10,4 lands at (450,320) as on X11; two
  # tenths make one position, and -0.3,0.3 one back and one down, half a position left over.
  # (Headless mutter's first motion after start may not start from where it showed the
  # pointer: one trip to the corner comes first.)
  phone '{"type":"move","x":-1000,"y":-1000}'
  phone '{"type":"move","x":-1000,"y":-1000}' '{"type":"move","x":80,"y":60}'
  wait_for 50 seen '^[0-9.]+ motion 400.00 300.00$' || fail "the pointer did not reach (400,300) from the corner"
  phone '{"type":"move","x":10,"y":4}'
  wait_for 50 seen '^[0-9.]+ motion 450.00 320.00$' || fail "a move of 10,4 did not land at (450,320)"
  phone '{"type":"move","x":0.1,"y":0}' '{"type":"move","x":0.1,"y":0}'
  wait_for 50 seen '^[0-9.]+ motion 451.00 320.00$' || fail "two tenths did not move by one position"
  phone '{"type":"move","x":-0.3,"y":0.3}'
  wait_for 50 seen '^[0-9.]+ motion 450.00 321.00$' || fail "-0.3,0.3 with the remainders did not end at (450,321)"
  moves=$(events_since 'motion 400.00 300.00' | grep -E '^motion' | tr '\n' ' ')
  [ "$moves" = "motion 400.00 300.00 motion 450.00 320.00 motion 451.00 320.00 motion 450.00 321.00 " ] ||
    fail "moves were '$moves'"
}

# check_buttons EVENTS WHEELS: buttons, a drag and the wheels; EVENTS is the probe's events
# to compare (a regular expression), WHEELS what the three wheel turns give among them.
check_buttons() {
  # Buttons and wheels, in order: a click, a double click, right and middle clicks, a drag by
  # two deltas with the left button held (ten positions, less the half position the last move
  # left behind), two notches up, one to the right, one down.
  phone '{"type":"click","button":"left"}' '{"type":"click","button":"left","action":"double"}' \
    '{"type":"click","button":"right"}' '{"type":"click","button":"middle"}' \
    '{"type":"click","button":"left","action":"down"}' '{"type":"move","x":2,"y":0}' \
    '{"type":"click","button":"left","action":"up"}' \
    '{"type":"scroll","x":0,"y":2}' '{"type":"scroll","x":1,"y":0}' '{"type":"scroll","x":0,"y":-1}' \
    '{"type":"click","button":"right"}'
  two_right_clicks() { [ "$(grep -c 'button 273 0' "$desk/probe.log")" = 2 ]; }
  wait_for 50 two_right_clicks || fail "the buttons did not all arrive"
  buttons=$(events_since 'motion 450.00 321.00' | grep -E "^($1)" | tail -n +2 | tr '\n' ' ')
  want="button 272 1 button 272 0 button 272 1 button 272 0 button 272 1 button 272 0 button 273 1 button 273 0 \
button 274 1 button 274 0 button 272 1 motion 459.00 321.00 button 272 0 $2 button 273 1 button 273 0 "
  [ "$buttons" = "$want" ] || fail "buttons and wheels were '$buttons', not '$want'"
}

# check_layout_keys: named keys, shortcuts, media keys and typed characters on GNOME, sent as
# keysyms. Mutter types them through its layout (US here), adding Shift where the layout
# wants it; what the layout lacks (é, emoji) is pasted: the clipboard set to it, Ctrl+V, then
# the clipboard put back. F12 first makes the probe the clipboard's owner, and the Ctrl+V at
# the end reads its text back; then a paste nobody reads still gives the clipboard back.
check_layout_keys() {
  local mark eacute grin lines section keys want pastes releases
  logged "input: characters GNOME's keyboard layout cannot type are pasted through the clipboard (Ctrl+V), its earlier content put back" ||
    fail "no line saying how characters GNOME's layout lacks are typed: $(grep 'input:' "$log")"
  mark=$(wc -l <"$desk/probe.log")
  eacute=$(printf '\xc3\xa9')
  grin=$(printf '\xf0\x9f\x98\x80')
  lines=('{"type":"key","key":"f12"}' '{"type":"key","key":"enter"}' '{"type":"key","key":"a"}' '{"type":"key","key":"A"}'
    '{"type":"key","key":"!"}' "{\"type\":\"key\",\"key\":\"$eacute\"}" "{\"type\":\"key\",\"key\":\"$grin\"}"
    '{"type":"shortcut","key":"c","modifiers":["ctrl"]}' '{"type":"shortcut","key":"t","modifiers":["ctrl","shift"]}'
    '{"type":"key","key":"playpause"}' '{"type":"key","key":"volumeup"}' '{"type":"shortcut","key":"v","modifiers":["ctrl"]}'
    '{"type":"key","key":"z"}')
  phone "${lines[@]}"
  wait_for 50 seen 'sym=z utf8=z' || fail "the keys did not all arrive"
  section=$(sed -n "$((mark + 1)),\$p" "$desk/probe.log" | sed -E 's/^[0-9.]+ //')
  # Each press with the modifiers in force when it came.
  keys=$(awk 'BEGIN {m = 0} /^mods/ {m = $2} /^key [0-9]+ 1 / {print $4 "/" m}' <<<"$section" | tr '\n' ' ')
  want="sym=F12/0 sym=Return/0 sym=a/0 sym=Shift_L/0 sym=A/1 sym=Shift_L/0 sym=exclam/1 sym=Control_L/0 sym=v/4 \
sym=Control_L/0 sym=v/4 sym=Control_L/0 sym=c/4 sym=Control_L/0 sym=Shift_L/4 sym=T/5 sym=XF86AudioPlay/0 \
sym=XF86AudioRaiseVolume/0 sym=Control_L/0 sym=v/4 sym=z/0 "
  [ "$keys" = "$want" ] || fail "keys were '$keys', not '$want'"
  # The pastes in order: the two runs, then the probe's own text, put back.
  pastes=$(grep '^paste' <<<"$section" | tr '\n' '|')
  [ "$pastes" = "paste $eacute|paste $grin|paste earlier text|" ] || fail "pastes were '$pastes'"
  releases=$(grep -c '^key [0-9]* 0 ' <<<"$section")
  [ "$releases" = 21 ] || fail "$releases key releases, not 21"
  grep -q '^mods 0 0 0 0$' <<<"$(grep '^mods' <<<"$section" | tail -n 1)" || fail "a modifier was left held"
  check_unread_paste
}

# check_unread_paste: a window that never reads the paste (F11 turns the probe's reading off
# and on) still gets its clipboard back, after a bounded wait: its Ctrl+V afterwards pastes
# the probe's own text.
check_unread_paste() {
  local before last
  before=$(grep -c ' paste ' "$desk/probe.log")
  phone '{"type":"key","key":"f11"}' "{\"type\":\"key\",\"key\":\"$(printf '\xf0\x9f\x98\x80')\"}" \
    '{"type":"key","key":"f11"}' '{"type":"shortcut","key":"v","modifiers":["ctrl"]}'
  one_more_paste() { [ "$(grep -c ' paste ' "$desk/probe.log")" -gt "$before" ]; }
  wait_for 50 one_more_paste || fail "the last paste did not come"
  last=$(grep ' paste ' "$desk/probe.log" | sed -E 's/^[0-9.]+ //' | sed -n "$((before + 1)),\$p" | tr '\n' '|')
  [ "$last" = "paste earlier text|" ] || fail "after a paste nobody read, pastes were '$last'"
}

# The laser dot on a screenshot. dot_seen SHOT WANT: SHOT (a command writing a binary PPM
# to $desk/home/shot.ppm, which nobody may write) is taken until red_box.py sees WANT ("X0 Y0 X1 Y1 N", or "none");
# what it last saw is in $dot. A kDotSize disc drawn as the X11 window draws it has 147
# pixels.
dot=
dot_seen() {
  "$1" && dot=$(/usr/bin/python3 "$lib/red_box.py" "$desk/home/shot.ppm") && [ "$dot" = "$2" ]
}
# dot_box LEFT TOP: what dot_seen wants for the dot's window at (LEFT, TOP).
dot_box() { echo "$1 $2 $(($1 + 13)) $(($2 + 13)) 147"; }

# check_gyro_there_and_back LEFT TOP: the dot (its window at LEFT,TOP) moved 36 right by the
# gyro and back, seen by `shot` (a command writing the screenshot, as dot_seen takes it).
check_gyro_there_and_back() {
  phone '{"type":"gyro","pitch":0.01,"yaw":0}'
  wait_for 50 dot_seen shot "$(dot_box $(($1 + 36)) "$2")" || fail "36 right: the dot is at '$dot', not $(dot_box $(($1 + 36)) "$2")"
  phone '{"type":"gyro","pitch":-0.01,"yaw":0}'
  wait_for 50 dot_seen shot "$(dot_box "$1" "$2")" || fail "36 back: the dot is at '$dot', not $(dot_box "$1" "$2")"
}

# check_click_through X Y DX DY LEFT TOP: the pointer, sent to the layout's corner and then
# five times (DX,DY), is at the probe's (X,Y), the dot's centre; a phone's click there
# reaches the probe under the dot as one press and release, and the dot (its window at
# LEFT,TOP) stays over the probe window through it.
check_click_through() {
  local clicked
  phone '{"type":"move","x":-1000,"y":-1000}'
  phone '{"type":"move","x":-1000,"y":-1000}' "{\"type\":\"move\",\"x\":$3,\"y\":$4}"
  wait_for 50 seen "^[0-9.]+ (motion|enter) $1.00 $2.00\$" || fail "the pointer did not reach the dot's centre: $(tail -n 3 "$desk/probe.log")"
  phone '{"type":"click","button":"left"}'
  wait_for 50 seen 'button 272 0' || fail "the click on the dot did not reach the probe"
  clicked=$(events_since "\\(motion\\|enter\\) $1.00 $2.00" | grep -E '^(button|leave|enter|motion)' | tail -n +2 | tr '\n' ' ')
  [ "$clicked" = "button 272 1 button 272 0 " ] || fail "at the dot the probe saw '$clicked'"
  shot && [ "$(/usr/bin/python3 "$lib/red_box.py" "$desk/home/shot.ppm")" = "$(dot_box "$5" "$6")" ] ||
    fail "the dot did not stay over the probe window through the click"
}
