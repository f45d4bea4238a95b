#!/usr/bin/env bash
# The README's Install section names the packages of the project's version, and no other.
# Usage: readme_version.sh README.md VERSION
set -uo pipefail
readme=$1
version=$2
named=$(grep -oE 'orvane-server[-_][0-9]+\.[0-9]+\.[0-9]+|^Version [0-9]+\.[0-9]+\.[0-9]+' "$readme" |
  grep -oE '[0-9]+\.[0-9]+\.[0-9]+$' | sort -u)
[ "$named" = "$version" ] && exit 0
echo "readme_version: $readme names version(s) '$(echo $named)', not only $version: update its Install section" >&2
exit 1
