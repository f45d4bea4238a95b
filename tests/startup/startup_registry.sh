#!/usr/bin/env bash
# The login-start manager against Wine's real registry, checked with `wine reg query`.
# Runs under scripts/with-wine (fresh prefix). Usage: startup_registry.sh startup_cli.exe
set -uo pipefail
cli=$1
key='HKCU\Software\Microsoft\Windows\CurrentVersion\Run'
failures=0

fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# The Run key's values as "name=data" lines, sorted; "<no key>" if the key is missing.
listing() {
  local out
  if ! out=$(wine reg query "$key" 2>/dev/null | tr -d '\r'); then echo "<no key>"; return; fi
  printf '%s\n' "$out" | sed -n 's/^    \(.*\)    REG_SZ    \(.*\)$/\1=\2/p; s/^    \(.*\)    REG_SZ$/\1=/p' | sort
}

expect_listing() {  # description, expected lines...
  local what=$1; shift
  local want got
  want=$(printf '%s\n' "$@" | sort)
  got=$(listing)
  [ "$got" = "$want" ] || fail "$what: Run key holds
$got
want
$want"
}

cli() {  # expected output, command [path]
  local want=$1 cmd=$2 got
  got=$(ORVANE_STARTUP_PATH=${3-} wine "$cli" "$cmd" | tr -d '\r')
  [ "$got" = "$want" ] || fail "startup_cli $cmd ${3-}: got '$got', want '$want'"
}

reg_add() { wine reg add "$key" /v "$1" /t REG_SZ /d "$2" /f >/dev/null; }

other='Other=C:\Tools\other.exe --minimised'
reg_add Other 'C:\Tools\other.exe --minimised'

# Disable with neither value present.
wine reg delete "$key" /v Orvane /f >/dev/null 2>&1
cli ok disable
cli false status
expect_listing "disable with no values" "$other"

# Enable with a legacy value present: the legacy value goes, the path gets its quotes.
reg_add OrvaneServer 'C:\old\orvane.exe'
cli ok enable 'C:\Program Files\Orvane\orvane-tray.exe'
expect_listing "enable, path with blanks, legacy present" "$other" 'Orvane="C:\Program Files\Orvane\orvane-tray.exe"'
cli true status

# An already quoted path is stored unchanged; a second Enable replaces the first.
cli ok enable '"C:\Program Files\Orvane\new.exe"'
cli ok enable '"D:\Apps\Orvane\orvane-tray.exe"'
expect_listing "enable twice, quoted path" "$other" 'Orvane="D:\Apps\Orvane\orvane-tray.exe"'

# An empty path becomes two double quotes.
cli ok enable ''
expect_listing "enable with an empty path" "$other" 'Orvane=""'

# Disable with only the current value.
cli ok disable
cli false status
expect_listing "disable, only Orvane present" "$other"

# Disable with only the legacy value.
reg_add OrvaneServer 'C:\old\orvane.exe'
cli ok disable
expect_listing "disable, only legacy present" "$other"

# Disable with both.
cli ok enable 'C:\o.exe'
reg_add OrvaneServer 'C:\old\orvane.exe'
cli ok disable
expect_listing "disable, both present" "$other"

# Without a Run key: Disable reports the system's error and creates nothing, Status says
# false, Enable creates the key.
wine reg delete "$key" /f >/dev/null 2>&1
got=$(wine "$cli" disable | tr -d '\r')
case $got in
  "error: "?*) ;;
  *) fail "disable without the Run key: got '$got', want an error with the system's text" ;;
esac
expect_listing "disable without the key" "<no key>"
cli false status
cli ok enable 'C:\o.exe'
expect_listing "enable creates the key" 'Orvane="C:\o.exe"'

if [ "$failures" -gt 0 ]; then echo "$failures failure(s)"; exit 1; fi
echo "startup registry: all checks passed"
