#!/usr/bin/python3
"""A notification server of the test's own on the bus at ADDRESS: owns
org.freedesktop.Notifications, answers every Notify and prints its body, one line each.
Prints "ready" once the name is owned; serves for at most SECONDS. Needs Debian's python3-gi
(run with /usr/bin/python3).
Usage: notify_server.py ADDRESS SECONDS"""
import sys

from gi.repository import Gio, GLib

XML = """<node><interface name='org.freedesktop.Notifications'>
<method name='Notify'><arg type='s' direction='in'/><arg type='u' direction='in'/><arg type='s' direction='in'/>
<arg type='s' direction='in'/><arg type='s' direction='in'/><arg type='as' direction='in'/>
<arg type='a{sv}' direction='in'/><arg type='i' direction='in'/><arg type='u' direction='out'/></method>
</interface></node>"""

address, seconds = sys.argv[1], float(sys.argv[2])
conn = Gio.DBusConnection.new_for_address_sync(
    address, Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT | Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION, None, None)
counter = [0]


def call(conn, sender, path, iface, method, params, invocation):
    counter[0] += 1
    print(params.unpack()[4], flush=True)
    invocation.return_value(GLib.Variant("(u)", (counter[0],)))


conn.register_object("/org/freedesktop/Notifications", Gio.DBusNodeInfo.new_for_xml(XML).interfaces[0], call, None, None)
conn.call_sync("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
               GLib.Variant("(su)", ("org.freedesktop.Notifications", 4)), None, Gio.DBusCallFlags.NONE, 5000, None)
print("ready", flush=True)
loop = GLib.MainLoop()
GLib.timeout_add(int(seconds * 1000), loop.quit)
loop.run()
