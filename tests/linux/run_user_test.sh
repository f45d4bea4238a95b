#!/usr/bin/env bash
# `make run`'s choice of user (scripts/run_user.sh), with id and getent stubbed: under sudo
# the program runs as the invoking user with that user's folders, never root's.
# Usage: run_user_test.sh scripts/run_user.sh
set -uo pipefail
lib=$(readlink -f "$1")
work=$(mktemp -d /tmp/orvane-run-user.XXXXXX)
trap 'rm -rf "$work"' EXIT
mkdir "$work/bin"
# id -u / id -g answer $STUB_UID / $STUB_GID; getent knows uid 4242 (home /home/ann) and root.
printf '#!/bin/sh\ncase "$1" in -u) echo "$STUB_UID";; -g) echo "$STUB_GID";; esac\n' >"$work/bin/id"
printf '#!/bin/sh\ncase "$2" in 4242) echo "ann:x:4242:4242::/home/ann:/bin/sh";; 0) echo "root:x:0:0::/root:/bin/sh";; esac\n' \
  >"$work/bin/getent"
chmod +x "$work/bin/id" "$work/bin/getent"

failures=0
# check NAME WANT ENV...: runs the decision with ENV (and nothing else of the caller's) and
# compares "run_as|run_home|run_config|run_runtime" with WANT.
check() {
  local name=$1 want=$2 got
  shift 2
  got=$(env -i PATH="$work/bin:/usr/bin:/bin" "$@" bash -c \
    'source "$0"; run_user_decide; echo "$run_as|$run_home|$run_config|$run_runtime"' "$lib")
  [ "$got" = "$want" ] || { echo "FAIL $name: got '$got', want '$want'"; failures=$((failures + 1)); }
}

# Under sudo the environment is root's (HOME=/root, no XDG folders): the user comes from
# SUDO_UID, the folders from the password database.
check "sudo" "4242:4242|/home/ann|/home/ann/.config|" \
  STUB_UID=0 STUB_GID=0 SUDO_UID=4242 SUDO_GID=4242 HOME=/root XDG_CONFIG_HOME=/root/.config
# Not root: scripts/in-netns takes root for the namespace, the program drops back to the
# caller, whose own folders stand.
check "user" "4242:4242|/home/ann|/home/ann/cfg|/run/user/4242" \
  STUB_UID=4242 STUB_GID=4242 HOME=/home/ann XDG_CONFIG_HOME=/home/ann/cfg XDG_RUNTIME_DIR=/run/user/4242
check "user, relative config" "4242:4242|/home/ann|/home/ann/.config|" \
  STUB_UID=4242 STUB_GID=4242 HOME=/home/ann XDG_CONFIG_HOME=cfg
# Really root (also sudo from root): stays root.
check "root" "|/root|/root/.config|" STUB_UID=0 STUB_GID=0 HOME=/root
check "sudo from root" "|/root|/root/.config|" STUB_UID=0 STUB_GID=0 SUDO_UID=0 SUDO_GID=0 HOME=/root

[ "$failures" = 0 ] && echo PASS
exit $((failures > 0))
