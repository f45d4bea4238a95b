#!/usr/bin/env bash
# The Windows firewall layer under Wine. Wine has no firewall: the policy must read as
# unreadable (or as open), never as a block. The elevation request ("runas" of cmd.exe)
# must run netsh with the fixed arguments, recorded by a stand-in netsh.exe put in the
# prefix's system folder for the test and put back afterwards. Runs under scripts/with-wine.
# Usage: firewall_e2e.sh firewall_driver.exe netsh.exe(stand-in)
set -uo pipefail
driver=$1 fake=$2
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

exe='C:\Program Files\R&D (x86)\orvane-tray.exe'
out=$(wine "$driver" read "$exe" 8765 2>/dev/null | tr -d '\r')
echo "policy under Wine: $out"
[[ $out == "unreadable: "* || $out == *" verdict 0 " ]] || fail "the policy read claims a block: $out"

system="$WINEPREFIX/drive_c/windows/system32"
work=$(mktemp -d /tmp/orvane-netsh.XXXXXX)
cp "$system/netsh.exe" "$work/netsh.exe.orig"
trap 'cp "$work/netsh.exe.orig" "$system/netsh.exe"; rm -rf "$work"' EXIT
cp "$fake" "$system/netsh.exe"
export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-};netsh.exe=n"
export ORVANE_FAKE_NETSH_LOG
ORVANE_FAKE_NETSH_LOG=$(winepath -w "$work/runs")

netsh='"C:\windows\system32\netsh.exe" advfirewall firewall'
program="program=\"$exe\""
add() { echo "$netsh add rule name=\"Orvane Server\" dir=in action=allow $program protocol=$1 localport=$2 profile=private enable=yes"; }
# The separators' blanks before them reach netsh's command line; netsh ignores them.
want=$(printf '%s \n%s \n%s\n' "$netsh delete rule name=all dir=in $program" "$(add TCP 8765)" "$(add UDP 5353)")

out=$(wine "$driver" allow "$exe" 8765 2>/dev/null | tr -d '\r')
[ "$out" = allowed ] || fail "allow: '$out'"
got=$(tr -d '\r' <"$work/runs" 2>/dev/null)
[ "$got" = "$want" ] || fail "netsh runs:"$'\n'"$got"$'\n'"want:"$'\n'"$want"

# netsh failing: its exit status comes back. (Whether "&&" then skips the second addition
# cannot be seen here: Wine 8's cmd runs what follows "&&" whatever the exit status.)
out=$(ORVANE_FAKE_NETSH_EXIT=1 wine "$driver" allow "$exe" 8765 2>/dev/null | tr -d '\r')
[ "$out" = "failed: netsh exit status 1" ] || fail "failing netsh: '$out'"

# A path that could leave its quotes is refused before anything runs.
rm -f "$work/runs"
out=$(wine "$driver" allow 'C:\a" & calc & ".exe' 8765 2>/dev/null | tr -d '\r')
[[ $out == "failed: unusable program path: "* ]] || fail "quote in the path: '$out'"
[ ! -e "$work/runs" ] || fail "netsh ran for a refused path"

if [ "$failures" -gt 0 ]; then echo "$failures failure(s)"; exit 1; fi
echo "firewall end-to-end: all checks passed"
