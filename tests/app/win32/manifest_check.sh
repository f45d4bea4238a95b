#!/usr/bin/env bash
# The program's manifest, read from the built exe as Windows reads it: per-monitor DPI aware
# (V2), Windows 10 and 11, run as the invoker, common controls 6, long paths.
# Usage: manifest_check.sh RESOURCE_DUMP_EXE ORVANE_TRAY_EXE
set -euo pipefail
dump=$1
exe=$2
out=$(mktemp)
trap 'rm -f "$out"' EXIT
wine "$dump" "$(winepath -w "$exe")" 24 1 >"$out"
/usr/bin/python3 - "$out" <<'PY'
import sys
import xml.etree.ElementTree as ET

root = ET.parse(sys.argv[1]).getroot()
v1, v3 = "{urn:schemas-microsoft-com:asm.v1}", "{urn:schemas-microsoft-com:asm.v3}"
ws2005 = "{http://schemas.microsoft.com/SMI/2005/WindowsSettings}"
ws2016 = "{http://schemas.microsoft.com/SMI/2016/WindowsSettings}"
compat = "{urn:schemas-microsoft-com:compatibility.v1}"

def text(path):
    node = root.find(path)
    return None if node is None else (node.text or "").strip()

settings = f"{v3}application/{v3}windowsSettings/"
checks = {
    "dpiAwareness": (text(settings + ws2016 + "dpiAwareness"), "PerMonitorV2, PerMonitor"),
    "dpiAware": (text(settings + ws2005 + "dpiAware"), "true/pm"),
    "longPathAware": (text(settings + ws2016 + "longPathAware"), "true"),
}
level = root.find(f"{v3}trustInfo/{v3}security/{v3}requestedPrivileges/{v3}requestedExecutionLevel")
checks["executionLevel"] = (None if level is None else level.get("level"), "asInvoker")
os_ids = [n.get("Id") for n in root.findall(f"{compat}compatibility/{compat}application/{compat}supportedOS")]
checks["supportedOS"] = ("{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}" in os_ids, True)
controls = [a for a in root.iter(f"{v1}assemblyIdentity") if a.get("name") == "Microsoft.Windows.Common-Controls"]
checks["commonControls"] = ([a.get("version") for a in controls], ["6.0.0.0"])

bad = {k: v for k, v in checks.items() if v[0] != v[1]}
for name, (got, want) in bad.items():
    print(f"manifest: {name} is {got!r}, want {want!r}")
sys.exit(1 if bad else 0)
PY
echo "manifest: ok"
