#!/usr/bin/python3
"""mutter_shot.py OUT.ppm CONNECTOR WIDTH HEIGHT [X Y]...: one frame of the monitor through
org.gnome.Mutter.ScreenCast and PipeWire (pipewire and wireplumber must run), written by
gst-launch-1.0 pipewiresrc as a PPM, without the pointer. Prints the colour at each point
and the bounding box of the pixels of pure red (#ff0000), in the monitor's coordinates: "#rrggbb ... red N box X0..X1 Y0..Y1"."""
import os
import subprocess
import sys

from gi.repository import Gio, GLib

out, connector = sys.argv[1], sys.argv[2]
width, height = int(sys.argv[3]), int(sys.argv[4])
points = [int(a) for a in sys.argv[5:]]
sc = "org.gnome.Mutter.ScreenCast"
bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)


def call(path, iface, method, sig=None, args=(), reply=None):
    r = bus.call_sync(sc, path, iface, method, GLib.Variant(sig, args) if sig else None,
                      GLib.VariantType(reply) if reply else None, 0, 5000, None)
    return r.unpack() if r else None


(session,) = call("/org/gnome/Mutter/ScreenCast", sc, "CreateSession", "(a{sv})", ({},), "(o)")
(stream,) = call(session, sc + ".Session", "RecordMonitor", "(sa{sv})",
                 (connector, {"cursor-mode": GLib.Variant("u", 0)}), "(o)")
loop, node = GLib.MainLoop(), []


def added(conn, sender, path, iface, signal, params, *rest):
    node.append(params.unpack()[0])
    loop.quit()


bus.signal_subscribe(sc, sc + ".Stream", "PipeWireStreamAdded", stream, None, 0, added)
call(session, sc + ".Session", "Start")
GLib.timeout_add(10000, loop.quit)
loop.run()
if not node:
    sys.exit("mutter_shot.py: no PipeWire stream")
raw = out + ".raw"
r = subprocess.run(["gst-launch-1.0", "-q", "pipewiresrc", "path=%d" % node[0], "num-buffers=1", "!",
                    "videoconvert", "!", "video/x-raw,format=RGB", "!", "filesink", "location=" + raw], timeout=20)
call(session, sc + ".Session", "Stop")
if r.returncode != 0:
    sys.exit("mutter_shot.py: gst-launch-1.0 failed")
px = open(raw, "rb").read()[:width * height * 3]
os.unlink(raw)
if len(px) < width * height * 3:
    sys.exit("mutter_shot.py: a short frame")
open(out, "wb").write(b"P6\n%d %d\n255\n" % (width, height) + px)
words = []
for x, y in zip(points[0::2], points[1::2]):
    o = (y * width + x) * 3
    words.append("#%02x%02x%02x" % (px[o], px[o + 1], px[o + 2]))
xs, ys = [], []
o = px.find(b"\xff\x00\x00")
while o >= 0:
    if o % 3 == 0:
        xs.append(o // 3 % width)
        ys.append(o // 3 // width)
    o = px.find(b"\xff\x00\x00", o + 1)
words.append("red %d" % len(xs) + (" box %d..%d %d..%d" % (min(xs), max(xs), min(ys), max(ys)) if xs else ""))
print(" ".join(words))
