#!/usr/bin/python3
"""GNOME's remote desktop service as the test's own on the session bus
(org.gnome.Mutter.RemoteDesktop): one session at a time, started at once; the file DIR/close
makes it close the session as GNOME does when the user stops it. Prints "ready" once it owns
its name, then one line per call ("Start", "NotifyPointerMotionRelative 10.0 0.0", ...) and
"Closed", flushed. Ends after 100 s.
Usage: fake_mutter.py DIR"""
import os
import sys

from gi.repository import Gio, GLib

folder = sys.argv[1]
SESSION = "/org/gnome/Mutter/RemoteDesktop/Session/u1"
XML = """<node>
<interface name="org.gnome.Mutter.RemoteDesktop"><method name="CreateSession"><arg type="o" direction="out"/></method></interface>
<interface name="org.gnome.Mutter.RemoteDesktop.Session"><method name="Start"/><method name="Stop"/>
<method name="NotifyPointerMotionRelative"><arg type="d"/><arg type="d"/></method>
<method name="NotifyPointerButton"><arg type="i"/><arg type="b"/></method>
<method name="NotifyPointerAxisDiscrete"><arg type="u"/><arg type="i"/></method>
<method name="NotifyKeyboardKeycode"><arg type="u"/><arg type="b"/></method>
<method name="NotifyKeyboardKeysym"><arg type="u"/><arg type="b"/></method>
<signal name="Closed"/></interface></node>"""
bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
node = Gio.DBusNodeInfo.new_for_xml(XML)


def on_call(conn, sender, path, iface, method, params, invocation):
    print(method, *params.unpack(), flush=True)
    invocation.return_value(GLib.Variant("(o)", (SESSION,)) if method == "CreateSession" else None)


def tick():
    if os.path.exists(os.path.join(folder, "close")):
        os.unlink(os.path.join(folder, "close"))
        bus.emit_signal(None, SESSION, "org.gnome.Mutter.RemoteDesktop.Session", "Closed", None)
        print("Closed", flush=True)
    return True


bus.register_object("/org/gnome/Mutter/RemoteDesktop", node.interfaces[0], on_call, None, None)
bus.register_object(SESSION, node.interfaces[1], on_call, None, None)
loop = GLib.MainLoop()
Gio.bus_own_name_on_connection(bus, "org.gnome.Mutter.RemoteDesktop", Gio.BusNameOwnerFlags.NONE,
                               lambda *a: print("ready", flush=True), lambda *a: loop.quit())
GLib.timeout_add(50, tick)
GLib.timeout_add_seconds(100, loop.quit)
loop.run()
