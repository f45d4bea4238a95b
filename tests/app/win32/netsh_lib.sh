# Sourced by the firewall tests under Wine: `use_fake_netsh STAND_IN` puts the stand-in
# netsh.exe in the prefix's system folder (Wine's own is a stub) until the script exits, and
# has each run append its command line to "$netsh_runs". `netsh_want EXE PORT [PROFILES]`
# prints the runs the request to let phones in should make (profiles: private).
use_fake_netsh() {
  local system="$WINEPREFIX/drive_c/windows/system32"
  netsh_work=$(mktemp -d /tmp/orvane-netsh.XXXXXX)
  netsh_runs="$netsh_work/runs"
  cp "$system/netsh.exe" "$netsh_work/netsh.exe.orig"
  # shellcheck disable=SC2064
  trap "cp '$netsh_work/netsh.exe.orig' '$system/netsh.exe'; rm -rf '$netsh_work'; ${netsh_on_exit:-}" EXIT
  cp "$1" "$system/netsh.exe"
  export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-};netsh.exe=n"
  ORVANE_FAKE_NETSH_LOG=$(winepath -w "$netsh_runs")
  export ORVANE_FAKE_NETSH_LOG
}

netsh_want() {
  local netsh='"C:\windows\system32\netsh.exe" advfirewall firewall' program="program=\"$1\"" add profiles=${3:-private}
  add="$netsh add rule name=\"Orvane Server\" dir=in action=allow $program protocol"
  # The blanks before cmd's separators reach netsh's command line; netsh ignores them.
  printf '%s \n%s \n%s\n' "$netsh delete rule name=all dir=in $program" \
    "$add=TCP localport=$2 profile=$profiles enable=yes" "$add=UDP localport=5353 profile=$profiles enable=yes"
}

netsh_got() { tr -d '\r' 2>/dev/null <"$netsh_runs"; }
