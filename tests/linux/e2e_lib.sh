# Shared by the Linux program's end-to-end scripts (sourced): a fresh user folder for the
# program, counted failures and bounded waits.

# fresh_user NAME: a new folder $work (/tmp/NAME.XXXXXX) holding the user's home, settings
# and runtime folders, with HOME and the XDG variables pointing there and no session bus
# inherited; sets $dir (the settings folder), $log and $settings.
fresh_user() {
  work=$(mktemp -d "/tmp/$1.XXXXXX")
  export HOME="$work/home" XDG_CONFIG_HOME="$work/config" XDG_RUNTIME_DIR="$work/run"
  unset DBUS_SESSION_BUS_ADDRESS
  mkdir -p "$HOME" "$XDG_RUNTIME_DIR" "$XDG_CONFIG_HOME/orvane"
  chmod 700 "$XDG_RUNTIME_DIR"
  dir="$XDG_CONFIG_HOME/orvane"
  log="$dir/server.log"
  settings="$dir/settings.json"
}

failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
logged() { grep -F -- "$1" "$log" >/dev/null 2>&1; }
wait_for() {  # tries, command...: every 0.1 s
  local n=$1; shift
  for _ in $(seq 1 "$n"); do "$@" && return 0; sleep 0.1; done
  return 1
}
