# Sourced by scripts/run: whom the program runs as, and that user's folders. The network
# namespace needs root (scripts/in-netns takes it through sudo when the caller is not root),
# but the program itself runs as the person who typed `make run`, also under sudo, so no
# lock, log or settings folder of root's is left in their home.
#
# run_user_decide: sets
#   run_as      "UID:GID" to drop to inside the namespace, or empty to stay as the caller
#               (root who is really root);
#   run_home, run_config, run_runtime   that user's home, configuration folder and runtime
#               folder (run_runtime empty when the user has none).
# Reads the caller's id (id -u, id -g), $SUDO_UID/$SUDO_GID, and the user's home from the
# password database (getent passwd).
run_user_decide() {
  local uid gid own=1
  uid=$(id -u)
  gid=$(id -g)
  if [ "$uid" = 0 ] && [ -n "${SUDO_UID:-}" ] && [ "${SUDO_UID}" != 0 ]; then
    uid=$SUDO_UID
    gid=${SUDO_GID:-$SUDO_UID}
    own=0  # sudo reset the environment: nothing in it describes the user
  fi
  if [ "$uid" = 0 ]; then
    run_as=""
  else
    run_as="$uid:$gid"
  fi
  if [ "$own" = 1 ] && [ -n "${HOME:-}" ]; then
    run_home=$HOME
  else
    run_home=$(getent passwd "$uid" | cut -d: -f6)
  fi
  if [ "$own" = 1 ] && [[ ${XDG_CONFIG_HOME:-} == /* ]]; then
    run_config=$XDG_CONFIG_HOME
  else
    run_config="$run_home/.config"
  fi
  if [ "$own" = 1 ]; then
    run_runtime=${XDG_RUNTIME_DIR:-}
  elif [ -d "/run/user/$uid" ]; then
    run_runtime="/run/user/$uid"
  else
    run_runtime=""
  fi
}
