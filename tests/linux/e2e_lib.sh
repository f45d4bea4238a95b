# Shared by the Linux program's end-to-end scripts (sourced): a fresh user folder for the
# program, over the helpers every end-to-end script shares.
source "$(dirname "${BASH_SOURCE[0]}")/../lib/xscreen.sh"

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
