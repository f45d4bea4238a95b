#!/usr/bin/env bash
# The Debian package: what it holds, its control fields, lintian without errors, and the
# program unpacked from it answering a phone's ping on the test's own X display, inside the
# test run's network namespace. Runs under scripts/with-xvfb.
# Usage: deb_test.sh orvane-server_VERSION_amd64.deb VERSION orvane-phone
set -uo pipefail
deb=$(readlink -f "$1")
version=$2
phone=$(readlink -f "$3")
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../linux/e2e_lib.sh"
# The program advertises by multicast: never outside a namespace of the test run's own.
[ "${ORVANE_IN_NETNS:-}" = 1 ] || { echo "deb_test: runs only inside scripts/in-netns" >&2; exit 1; }

# Paths only: a link's line ends in "-> target".
contents=$(dpkg-deb --contents "$deb" | awk '{print $6}')
for path in usr/bin/orvane-tray usr/lib/orvane-server/orvane-tray usr/lib/orvane-server/app_icon.ico \
    usr/share/applications/orvane-server.desktop usr/share/doc/orvane-server/copyright \
    usr/share/doc/orvane-server/changelog.gz usr/share/man/man1/orvane-tray.1.gz \
    usr/share/icons/hicolor/{16x16,24x24,32x32,48x48,64x64,128x128,256x256}/apps/orvane-server.png \
    usr/share/gnome-shell/extensions/orvane-laser@orvane-server/{metadata.json,extension.js}; do
  grep -Fx "./$path" <<<"$contents" >/dev/null || fail "not in the package: $path"
done
[ "$(dpkg-deb -f "$deb" Version)" = "$version" ] || fail "package version $(dpkg-deb -f "$deb" Version), not $version"
depends=$(dpkg-deb -f "$deb" Depends)
[[ $depends == *"libc6 ("* && $depends == *libx11-6* && $depends == *libglib2.0-0* &&
   $depends == *libwayland-client0* && $depends == *libxkbcommon0* ]] ||
  fail "dependencies not taken from the program: '$depends'"

[[ $(dpkg-deb -f "$deb" Recommends) == *xdg-utils* ]] || fail "xdg-utils (\"Open Settings Folder\") not recommended"
man=$(dpkg-deb --fsys-tarfile "$deb" | tar -xO ./usr/share/man/man1/orvane-tray.1.gz | gzip -dc)
[[ $man == *".SH OPTIONS"* && $man == *"version"* ]] || fail "the man page has no OPTIONS section"
# The menu entry: KWin offers its fake input only to a program whose entry names that
# interface and starts it by its absolute path.
entry=$(dpkg-deb --fsys-tarfile "$deb" | tar -xO ./usr/share/applications/orvane-server.desktop)
grep -Fx "Exec=/usr/bin/orvane-tray" <<<"$entry" >/dev/null || fail "the menu entry's Exec is not /usr/bin/orvane-tray"
grep -Fx "X-KDE-Wayland-Interfaces=org_kde_kwin_fake_input" <<<"$entry" >/dev/null ||
  fail "the menu entry does not ask KWin for fake input"

# The laser's shell extension: GNOME Shell loads it only from the folder named by its uuid.
meta=$(dpkg-deb --fsys-tarfile "$deb" | tar -xO ./usr/share/gnome-shell/extensions/orvane-laser@orvane-server/metadata.json)
grep -F '"uuid": "orvane-laser@orvane-server"' <<<"$meta" >/dev/null || fail "the extension's metadata names another uuid: $meta"

lint=$(lintian "$deb" 2>&1 | grep -v 'running with root privileges')
[ -n "$lint" ] && echo "$lint"
grep '^E:' <<<"$lint" >/dev/null && fail "lintian reports errors"

# The program as installed, started from /usr/bin: it names the package's version, finds
# its settings folder, listens and answers.
fresh_user orvane-deb-test
dpkg-deb -x "$deb" "$work/root"
out=$("$work/root/usr/bin/orvane-tray" --version 2>&1)
[ "$out" = "orvane-tray $version" ] || fail "--version says '$out', not 'orvane-tray $version'"
"$work/root/usr/bin/orvane-tray" >"$work/stdout" 2>&1 &
pid=$!
cleanup() { kill "$pid" 2>/dev/null; wait "$pid" 2>/dev/null; rm -rf "$work"; }
trap cleanup EXIT
if wait_for 100 logged "server listening on"; then
  out=$(timeout 20 "$phone" 127.0.0.1:8765 ping 2>&1)
  [[ $out == *'"type":"pong"'* ]] || fail "no pong from the packaged program: $out"
else
  fail "the packaged program does not listen: $(tail -n 5 "$log" "$work/stdout" 2>/dev/null)"
fi
[ -f "$settings" ] || fail "the packaged program wrote no settings"

[ "$failures" = 0 ] && echo "deb_test: passed"
[ "$failures" = 0 ]
