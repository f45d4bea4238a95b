#!/usr/bin/env bash
# Runs the program on a virtual display with a fresh user folder and measures it with the
# probe: the native build, the native build on a headless sway (the pointer read from a
# Wayland client's motion log), then the Windows build under Wine when it has been built.
# Usage: bench_pointer.sh NATIVE_EXE PROBE WINDOWS_EXE WAYLAND_PROBE   (inside scripts/in-netns)
set -euo pipefail
native=$1 probe=$2 windows=$3 wayland_probe=${4:-}
root=$(cd "$(dirname "$0")/../.." && pwd)
port=18766

# measure LABEL COMMAND...: starts the program, waits for it to listen, runs the probe.
measure() {
  local label=$1
  shift
  "$@" >"$work/stdout" 2>&1 &
  local pid=$!
  for _ in $(seq 1 600); do
    grep -q "server listening on" "$work/stdout" 2>/dev/null && break
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  if ! grep -q "server listening on" "$work/stdout" 2>/dev/null; then
    echo "$label: the program did not start: $(tail -n 3 "$work/stdout")"
  else
    # The program's own processes: the one started and, under Wine, the Windows process.
    local pids=$pid
    if [ "$label" = wine ]; then
      pids=$(grep -l 'orvane-tray.exe' /proc/[0-9]*/cmdline 2>/dev/null | cut -d/ -f3 | tr '\n' ' ')
    fi
    # shellcheck disable=SC2086
    timeout 120 "$probe" "$label" "$port" $pids || echo "$label: the probe failed"
  fi
  kill "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
}

native_run() {
  work=$(mktemp -d /tmp/orvane-bench-pointer.XXXXXX)
  export HOME="$work/home" XDG_CONFIG_HOME="$work/config" XDG_RUNTIME_DIR="$work/run"
  unset DBUS_SESSION_BUS_ADDRESS
  mkdir -p "$HOME" "$XDG_RUNTIME_DIR" "$XDG_CONFIG_HOME/orvane"
  chmod 700 "$XDG_RUNTIME_DIR"
  printf '{\n  "autoRun": true,\n  "port": %d\n}\n' "$port" >"$XDG_CONFIG_HOME/orvane/settings.json"
  measure native "$native"
  rm -rf "$work"
}

# The native build on a headless sway of its own; sway and the Wayland client run as nobody
# (sway refuses root), in a folder of their own.
sway_run() {
  work=$(mktemp -d /tmp/orvane-bench-pointer.XXXXXX)
  chmod 755 "$work"
  export HOME="$work/home" XDG_CONFIG_HOME="$work/config" XDG_RUNTIME_DIR="$work/run"
  unset DBUS_SESSION_BUS_ADDRESS DISPLAY WAYLAND_DISPLAY
  mkdir -p "$HOME" "$XDG_RUNTIME_DIR" "$XDG_CONFIG_HOME/orvane" "$work/desk/run"
  chown 65534:65534 "$work/desk/run"
  chmod 700 "$XDG_RUNTIME_DIR" "$work/desk/run"
  printf '{\n  "autoRun": true,\n  "port": %d\n}\n' "$port" >"$XDG_CONFIG_HOME/orvane/settings.json"
  printf 'output HEADLESS-1 mode --custom 1920x1080@60Hz position 0 0\ndefault_border none\nseat seat0 fallback true\n' \
    >"$work/sway.conf"
  chmod 644 "$work/sway.conf"
  local nobody=(setpriv --reuid=65534 --regid=65534 --clear-groups env -i LANG=C.UTF-8 PATH=/usr/bin:/bin
    HOME="$work/desk" XDG_RUNTIME_DIR="$work/desk/run")
  setsid "${nobody[@]}" WLR_BACKENDS=headless WLR_RENDERER=pixman WLR_LIBINPUT_NO_DEVICES=1 WLR_HEADLESS_OUTPUTS=1 \
    timeout 300 sway -c "$work/sway.conf" >"$work/sway.log" 2>&1 &
  local sway=$!
  for _ in $(seq 1 100); do [ -S "$work/desk/run/wayland-1" ] && break; sleep 0.1; done
  setsid "${nobody[@]}" WAYLAND_DISPLAY=wayland-1 timeout 300 "$wayland_probe" >"$work/motion.log" 2>&1 &
  local client=$!
  for _ in $(seq 1 100); do grep -q configured "$work/motion.log" && break; sleep 0.1; done
  POINTER_PROBE_MOTION_LOG="$work/motion.log" WAYLAND_DISPLAY="$work/desk/run/wayland-1" measure sway "$native"
  kill -- "-$client" "-$sway" 2>/dev/null || true
  wait 2>/dev/null || true
  rm -rf "$work"
}

wine_run() {
  work=$(mktemp -d /tmp/orvane-bench-pointer.XXXXXX)
  mkdir -p "$ORVANE_WINE_APPDATA/orvane"
  printf '{\n  "autoRun": true,\n  "port": %d\n}\n' "$port" >"$ORVANE_WINE_APPDATA/orvane/settings.json"
  measure wine wine "$windows"
  rm -rf "$work"
}

case "${1:-}" in
  --wine) wine_run; exit ;;
esac

export -f measure native_run wine_run
export native probe windows port
"$root/scripts/with-xvfb" bash -c native_run
if [ -n "$wayland_probe" ] && command -v sway >/dev/null; then
  sway_run
else
  echo "sway: not installed or no Wayland client built; skipped"
fi
if [ -f "$windows" ]; then
  "$root/scripts/with-wine" bash -c wine_run
else
  echo "wine: $windows is not built (make windows); skipped"
fi
