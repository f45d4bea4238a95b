#!/usr/bin/env bash
# The Windows installer under Wine: a quiet per-user install puts the program, its icon and
# the Start menu shortcut in place and lists the app; the installed program starts, writes
# its settings and answers a phone inside the test run's network namespace; a package of a
# higher version replaces it in place; the uninstall removes files, shortcut and the
# login-start value and leaves the settings folder. Runs under scripts/with-wine.
# Usage: msi_test.sh orvane-server-VERSION-x64.msi VERSION orvane-phone
set -uo pipefail
msi=$(readlink -f "$1")
version=$2
phone=$(readlink -f "$3")
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
source "$here/../linux/e2e_lib.sh"
# The program advertises by multicast: never outside a namespace of the test run's own.
[ "${ORVANE_IN_NETNS:-}" = 1 ] || { echo "msi_test: runs only inside scripts/in-netns" >&2; exit 1; }
# Shortcuts stay inside the prefix: no menu entries for the desktop outside it.
export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-};winemenubuilder.exe=d"

users="$WINEPREFIX/drive_c/users/$(whoami)"
dir="$users/AppData/Local/Programs/Orvane Server"
win_dir="C:\\users\\$(whoami)\\AppData\\Local\\Programs\\Orvane Server\\"
shortcut="$ORVANE_WINE_APPDATA/Microsoft/Windows/Start Menu/Programs/Orvane Server.lnk"
log="$ORVANE_WINE_APPDATA/orvane/server.log"
settings="$ORVANE_WINE_APPDATA/orvane/settings.json"
run_key='HKCU\Software\Microsoft\Windows\CurrentVersion\Run'
work=$(mktemp -d /tmp/orvane-msi-test.XXXXXX)
pid=""
cleanup() { [ -n "$pid" ] && kill "$pid" 2>/dev/null; rm -rf "$work"; }
trap cleanup EXIT

# Quiet, its output kept for a failure's message.
msiexec() {
  timeout 180 wine msiexec "$@" /qn >"$work/msiexec.out" 2>&1 && return 0
  local status=$?
  cat "$work/msiexec.out"
  return $status
}
# The installed-apps entry of Orvane Server: per-user under HKCU on Windows, where Wine
# keeps it under HKLM.
apps_entry() {
  local hive
  for hive in HKCU HKLM; do
    wine reg query "$hive\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall" /s 2>/dev/null |
      tr -d '\r' | awk -v RS= '/DisplayName +REG_SZ +Orvane Server(\n|$)/'
  done
}
field() { sed -n "s/^ *$1 *REG_[A-Z_]* *//p" <<<"$2"; }
run_value() { wine reg query "$run_key" /v "$1" 2>/dev/null | tr -d '\r' | sed -n "s/^ *$1 *REG_SZ *//p"; }

# The package itself: no administrator needed (summary word count bit 8), no ALLUSERS.
words=$(msiinfo suminfo "$msi" | sed -n 's/^Source: \([0-9]*\).*/\1/p')
(( words & 8 )) || fail "the package asks for elevation (word count $words)"
properties=$(msiinfo export "$msi" Property)
grep '^ALLUSERS' <<<"$properties" >/dev/null && fail "the package installs for all users"
grep -P "^ProductVersion\t$version\r?$" <<<"$properties" >/dev/null || fail "ProductVersion is not $version"

msiexec /i "Z:$msi" || fail "install ended with status $?"
for f in orvane-tray.exe app_icon.ico; do [ -f "$dir/$f" ] || fail "not installed: $dir/$f"; done
# The exe's version resource carries the same version.
wrestool -x --raw -t 16 "$dir/orvane-tray.exe" 2>/dev/null | tr -d '\0' | grep -a "ProductVersion$version" >/dev/null ||
  fail "the exe's version resource does not say $version"
if [ -f "$shortcut" ]; then
  # The link keeps the target's path in pieces, the working folder whole.
  target=$(strings -el "$shortcut")
  grep -Fx orvane-tray.exe <<<"$target" >/dev/null && grep -F "$win_dir" <<<"$target" >/dev/null ||
    fail "the shortcut does not start the installed exe: $(tr '\n' ' ' <<<"$target")"
else
  fail "no Start menu shortcut at $shortcut"
fi
entry=$(apps_entry)
[ "$(field DisplayVersion "$entry")" = "$version" ] || fail "installed apps: no Orvane Server $version: '$entry'"
[ "$(field Publisher "$entry")" = Kaltrop ] || fail "installed apps: publisher is not Kaltrop: '$entry'"
# The list shows the icon the product registered.
icon=$(wine reg query 'HKCU\Software\Microsoft\Installer\Products' /s 2>/dev/null | tr -d '\r' |
  awk -v RS= '/ProductName +REG_SZ +Orvane Server(\n|$)/' | sed -n 's/^ *ProductIcon *REG_SZ *//p')
[ -n "$icon" ] && [ -f "$(winepath -u "$icon" 2>/dev/null)" ] || fail "installed apps: no product icon ('$icon')"

# The installed program: a fresh user's settings, the listener, a phone's ping.
wine "$dir/orvane-tray.exe" >"$work/stdout" 2>&1 &
pid=$!
if wait_for 300 logged "server listening on"; then
  out=$(timeout 20 "$phone" 127.0.0.1:8765 ping 2>&1)
  [[ $out == *'"type":"pong"'* ]] || fail "no pong from the installed program: $out"
else
  fail "the installed program does not listen: $(tail -n 5 "$log" 2>/dev/null)"
fi
[ -f "$settings" ] || fail "the installed program wrote no settings"
logged "tray icon unavailable" && fail "the installed program found no icon file: $(grep -F 'tray icon' "$log")"
kill "$pid"
wait "$pid" 2>/dev/null
pid=""
# What "Start on boot" writes, beside another program's value.
wine reg add "$run_key" /v Orvane /d "\"${win_dir}orvane-tray.exe\"" /f >/dev/null 2>&1
wine reg add "$run_key" /v OtherApp /d 'other.exe' /f >/dev/null 2>&1
kept=$(md5sum "$settings" "$log")

# A newer package replaces the installed one in place and keeps the login start.
newer=$(awk -F. '{printf "%d.%d.%d", $1, $2, $3 + 1}' <<<"$version")
"$root/packaging/build-msi" "$work" "$newer" >/dev/null || fail "no package of version $newer"
msiexec /i "Z:$work/orvane-server-$newer-x64.msi" || fail "upgrade ended with status $?"
entry=$(apps_entry)
[ "$(field DisplayVersion "$entry")" = "$newer" ] || fail "after the upgrade, installed apps list: '$entry'"
[ -f "$dir/orvane-tray.exe" ] || fail "the upgrade left no exe in $dir"
[ "$(run_value Orvane)" = "\"${win_dir}orvane-tray.exe\"" ] || fail "the upgrade lost the login start: '$(run_value Orvane)'"

# The uninstall: files, folder, shortcut, entry and login start go; settings and log stay.
msiexec /x "Z:$work/orvane-server-$newer-x64.msi" || fail "uninstall ended with status $?"
[ -e "$dir" ] && fail "the uninstall left $dir: $(ls -A "$dir")"
[ -e "$shortcut" ] && fail "the uninstall left the shortcut"
[ -n "$(apps_entry)" ] && fail "the uninstall left the installed-apps entry"
[ -n "$(run_value Orvane)" ] && fail "the uninstall left the login start"
[ "$(run_value OtherApp)" = other.exe ] || fail "the uninstall touched another program's login start"
[ "$(md5sum "$settings" "$log" 2>&1)" = "$kept" ] || fail "the uninstall changed the settings folder"

[ "$failures" = 0 ] && echo "msi_test: passed"
[ "$failures" = 0 ]
