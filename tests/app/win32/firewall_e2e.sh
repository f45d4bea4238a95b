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

source "$(dirname "$0")/netsh_lib.sh"
use_fake_netsh "$fake"

out=$(wine "$driver" allow "$exe" 8765 2>/dev/null | tr -d '\r')
[ "$out" = allowed ] || fail "allow: '$out'"
[ "$(netsh_got)" = "$(netsh_want "$exe" 8765)" ] ||
  fail "netsh runs:"$'\n'"$(netsh_got)"$'\n'"want:"$'\n'"$(netsh_want "$exe" 8765)"

# On public networks too, after the user's yes: the same runs with both profiles.
rm -f "$netsh_runs"
out=$(wine "$driver" allow-public "$exe" 8765 2>/dev/null | tr -d '\r')
[ "$out" = allowed ] || fail "allow-public: '$out'"
[ "$(netsh_got)" = "$(netsh_want "$exe" 8765 private,public)" ] ||
  fail "netsh runs (public):"$'\n'"$(netsh_got)"$'\n'"want:"$'\n'"$(netsh_want "$exe" 8765 private,public)"

# netsh failing: its exit status comes back. (Whether "&&" then skips the second addition
# cannot be seen here: Wine 8's cmd runs what follows "&&" whatever the exit status.)
out=$(ORVANE_FAKE_NETSH_EXIT=1 wine "$driver" allow "$exe" 8765 2>/dev/null | tr -d '\r')
[ "$out" = "failed: netsh exit status 1" ] || fail "failing netsh: '$out'"

# A path that could leave its quotes is refused before anything runs.
rm -f "$netsh_runs"
out=$(wine "$driver" allow 'C:\a" & calc & ".exe' 8765 2>/dev/null | tr -d '\r')
[[ $out == "failed: unusable program path: "* ]] || fail "quote in the path: '$out'"
[ ! -e "$netsh_runs" ] || fail "netsh ran for a refused path"

if [ "$failures" -gt 0 ]; then echo "$failures failure(s)"; exit 1; fi
echo "firewall end-to-end: all checks passed"
