#!/usr/bin/env bash
# The login-start manager against Wine's real registry, checked with `reg query`. All steps
# run in one `wine cmd` batch (a Wine start-up per step would cost most of the test's time);
# each step's output is then compared. Runs under scripts/with-wine (fresh prefix).
# Usage: startup_registry.sh startup_cli.exe
set -uo pipefail
cli=$(winepath -w "$1")
key='HKCU\Software\Microsoft\Windows\CurrentVersion\Run'
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
batch=() wants=() descs=()
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

step() {  # description, expected output, batch line
  descs+=("$1") wants+=("$2") batch+=("$3")
}
hex() { [ -z "$1" ] && echo - || printf '%s' "$1" | od -An -tx1 | tr -d ' \n'; }
cli() { step "startup_cli $2 ${3-}" "$1" "\"$cli\" $2 $( [ "$2" = enable ] && hex "${3-}")"; }
# The Run key's values as "name=data" lines, sorted (compared after parsing).
listing() { local d=$1; shift; step "$d" "$(printf '%s\n' "$@" | sort)" "reg query \"$key\" 2>nul"; }
reg_add() { batch+=("reg add \"$key\" /v $1 /t REG_SZ /d \"$2\" /f >nul") descs+=("") wants+=(""); }
reg_del() { batch+=("reg delete \"$key\" $1 /f >nul 2>&1") descs+=("") wants+=(""); }

other='Other=C:\Tools\other.exe --minimised'
reg_add Other 'C:\Tools\other.exe --minimised'

# Disable with neither value present.
reg_del '/v Orvane'
cli ok disable
cli false status
listing "disable with no values" "$other"

# Enable with a legacy value present: the legacy value goes, the path gets its quotes.
reg_add OrvaneServer 'C:\old\orvane.exe'
cli ok enable 'C:\Program Files\Orvane\orvane-tray.exe'
listing "enable, path with blanks, legacy present" "$other" 'Orvane="C:\Program Files\Orvane\orvane-tray.exe"'
cli true status

# An already quoted path is stored unchanged; a second Enable replaces the first.
cli ok enable '"C:\Program Files\Orvane\new.exe"'
cli ok enable '"D:\Apps\Orvane\orvane-tray.exe"'
listing "enable twice, quoted path" "$other" 'Orvane="D:\Apps\Orvane\orvane-tray.exe"'

# An empty path becomes two double quotes.
cli ok enable ''
listing "enable with an empty path" "$other" 'Orvane=""'

# Disable with only the current value.
cli ok disable
cli false status
listing "disable, only Orvane present" "$other"

# Disable with only the legacy value.
reg_add OrvaneServer 'C:\old\orvane.exe'
cli ok disable
listing "disable, only legacy present" "$other"

# Disable with both.
cli ok enable 'C:\o.exe'
reg_add OrvaneServer 'C:\old\orvane.exe'
cli ok disable
listing "disable, both present" "$other"

# Without a Run key: Disable reports the system's error and creates nothing, Status says
# false, Enable creates the key.
reg_del ''
cli "error: *" disable
listing "disable without the key" "<no key>"
cli false status
cli ok enable 'C:\o.exe'
listing "enable creates the key" 'Orvane="C:\o.exe"'

# Turned off in Task Manager (StartupApproved's first byte odd, then when): switched off;
# Enable turns it on there again, the way Task Manager does. No value, or an even first
# byte, is on.
approved='HKCU\Software\Microsoft\Windows\CurrentVersion\Explorer\StartupApproved\Run'
approved_value() { step "$1" "$2" "cmd /c reg query \"$approved\" /v Orvane 2>nul | find \"REG_BINARY\""; }
cli false switchedoff
batch+=("reg add \"$approved\" /v Orvane /t REG_BINARY /d 0300000010d95ad06b0ddb01 /f >nul") descs+=("") wants+=("")
cli true switchedoff
cli ok enable 'C:\o.exe'
approved_value "enable turns the entry on again" '    Orvane    REG_BINARY    020000000000000000000000'
cli false switchedoff
batch+=("reg add \"$approved\" /v Orvane /t REG_BINARY /d 060000000000000000000000 /f >nul") descs+=("") wants+=("")
cli false switchedoff

# One batch; "@@N" before the output of step N.
{
  printf '@echo off\r\n'
  for i in "${!batch[@]}"; do printf 'echo @@%d\r\n%s\r\n' "$i" "${batch[$i]}"; done
} >"$work/steps.bat"
printf 'echo @@end\r\n' >>"$work/steps.bat"
wine cmd /c "$(winepath -w "$work/steps.bat")" 2>/dev/null | tr -d '\r' >"$work/out"
grep -q '^@@end$' "$work/out" || { cat "$work/out"; echo "FAIL: the batch did not run to its end"; exit 1; }

for i in "${!batch[@]}"; do
  [ -n "${descs[$i]}" ] || continue
  got=$(sed -n "/^@@$i\$/,/^@@/p" "$work/out" | sed '1d;$d')
  if [[ ${batch[$i]} == "reg query"* ]]; then
    if [[ $got == *HKEY_CURRENT_USER* ]]; then
      got=$(printf '%s\n' "$got" | sed -n 's/^    \(.*\)    REG_SZ    \(.*\)$/\1=\2/p; s/^    \(.*\)    REG_SZ$/\1=/p' | sort)
    else
      got="<no key>"
    fi
  fi
  want=${wants[$i]}
  # A trailing * stands for any text ("error: *": the system's own message).
  if [[ $want == *'*' ]]; then [[ $got == "${want%\*}"* ]]; else [ "$got" = "$want" ]; fi || fail "${descs[$i]}: got
$got
want
$want"
done

if [ "$failures" -gt 0 ]; then echo "$failures failure(s)"; exit 1; fi
echo "startup registry: all checks passed"
