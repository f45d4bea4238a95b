#!/usr/bin/python3
"""The whole KWin workspace as a binary PPM, through org.kde.KWin.ScreenShot2's
CaptureWorkspace on the session bus (KWin started with KWIN_SCREENSHOT_NO_PERMISSION_CHECKS=1
lets any client ask). KWin writes the raw image into a pipe and describes it in its reply.

Usage: kwin_shot.py OUT.ppm
"""
import os
import sys

from gi.repository import Gio, GLib

bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
read_end, write_end = os.pipe()
fds = Gio.UnixFDList.new()
index = fds.append(write_end)
os.close(write_end)
options = {"include-cursor": GLib.Variant("b", False), "native-resolution": GLib.Variant("b", True)}
reply, _ = bus.call_with_unix_fd_list_sync(
    "org.kde.KWin", "/org/kde/KWin/ScreenShot2", "org.kde.KWin.ScreenShot2", "CaptureWorkspace",
    GLib.Variant("(a{sv}h)", (options, index)), GLib.VariantType("(a{sv})"), Gio.DBusCallFlags.NONE, 10000, fds, None)
meta = reply.unpack()[0]
width, height, stride = meta["width"], meta["height"], meta["stride"]
del fds  # its copy of the write end; KWin's is closed once it has written the image
data = bytearray()
while len(data) < stride * height:
    chunk = os.read(read_end, 1 << 20)
    if not chunk:
        break
    data += chunk
if len(data) < stride * height:
    sys.exit("short image: %d of %d bytes" % (len(data), stride * height))
# QImage's 32-bit formats hold B, G, R, A in memory on a little-endian machine.
out = bytearray()
for y in range(height):
    row = data[y * stride:y * stride + width * 4]
    rgb = bytearray(width * 3)
    rgb[0::3] = row[2::4]
    rgb[1::3] = row[1::4]
    rgb[2::3] = row[0::4]
    out += rgb
with open(sys.argv[1], "wb") as f:
    f.write(b"P6\n%d %d\n255\n" % (width, height) + bytes(out))
