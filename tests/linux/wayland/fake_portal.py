#!/usr/bin/python3
"""A desktop portal of the test's own on the session bus: org.freedesktop.portal.Desktop with a
RemoteDesktop interface of VERSION that answers CreateSession and SelectDevices at once and
Start when the file DIR/answer appears (the user at the question), with ANSWER: "allow" (the
keyboard and the pointer, and a restore token from version 2 on) or "refuse" (response 1).
The file DIR/close makes it close the session as a desktop does. Prints "ready" once it owns
its name, then one line per call it gets ("Start", "SelectDevices types=3 persist_mode=2
restore_token=...", "NotifyPointerMotion 10.0 0.0", ...), flushed. Ends after 100 s.
Usage: fake_portal.py VERSION ANSWER DIR"""
import os
import sys

from gi.repository import Gio, GLib

version, answer, folder = int(sys.argv[1]), sys.argv[2], sys.argv[3]
RD = "org.freedesktop.portal.RemoteDesktop"
XML = """<node><interface name="org.freedesktop.portal.RemoteDesktop">
<method name="CreateSession"><arg type="a{sv}" direction="in"/><arg type="o" direction="out"/></method>
<method name="SelectDevices"><arg type="o" direction="in"/><arg type="a{sv}" direction="in"/><arg type="o" direction="out"/></method>
<method name="Start"><arg type="o" direction="in"/><arg type="s" direction="in"/><arg type="a{sv}" direction="in"/><arg type="o" direction="out"/></method>
<method name="NotifyPointerMotion"><arg type="o"/><arg type="a{sv}"/><arg type="d"/><arg type="d"/></method>
<method name="NotifyPointerButton"><arg type="o"/><arg type="a{sv}"/><arg type="i"/><arg type="u"/></method>
<method name="NotifyPointerAxis"><arg type="o"/><arg type="a{sv}"/><arg type="d"/><arg type="d"/></method>
<method name="NotifyPointerAxisDiscrete"><arg type="o"/><arg type="a{sv}"/><arg type="u"/><arg type="i"/></method>
<method name="NotifyKeyboardKeycode"><arg type="o"/><arg type="a{sv}"/><arg type="i"/><arg type="u"/></method>
<method name="NotifyKeyboardKeysym"><arg type="o"/><arg type="a{sv}"/><arg type="i"/><arg type="u"/></method>
<property name="AvailableDeviceTypes" type="u" access="read"/><property name="version" type="u" access="read"/>
</interface></node>"""
bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
pending = []  # Starts waiting for the answer: (sender, request path)
sessions = []  # (sender, session path)


def respond(sender, path, code, results):
    bus.emit_signal(sender, path, "org.freedesktop.portal.Request", "Response", GLib.Variant("(ua{sv})", (code, results)))


def on_call(conn, sender, path, iface, method, params, invocation):
    args = params.unpack()
    if method.startswith("Notify"):
        print(method, *args[2:], flush=True)
        invocation.return_value(None)
        return
    options = args[-1]
    who = sender[1:].replace(".", "_")
    request = "/org/freedesktop/portal/desktop/request/%s/%s" % (who, options["handle_token"])
    invocation.return_value(GLib.Variant("(o)", (request,)))
    if method == "CreateSession":
        session = "/org/freedesktop/portal/desktop/session/%s/%s" % (who, options["session_handle_token"])
        sessions.append((sender, session))
        print("CreateSession", flush=True)
        respond(sender, request, 0, {"session_handle": GLib.Variant("o", session)})
    elif method == "SelectDevices":
        print("SelectDevices", " ".join("%s=%s" % (k, options[k]) for k in sorted(options) if k != "handle_token"),
              flush=True)
        respond(sender, request, 0, {})
    else:
        print("Start", flush=True)
        pending.append((sender, request))


def on_property(conn, sender, path, iface, name):
    return GLib.Variant("u", version if name == "version" else 3)


def tick():
    if pending and os.path.exists(os.path.join(folder, "answer")):
        sender, request = pending.pop(0)
        if answer == "allow":
            results = {"devices": GLib.Variant("u", 3)}
            if version >= 2:
                results["restore_token"] = GLib.Variant("s", "token-%d" % os.getpid())
            respond(sender, request, 0, results)
        else:
            respond(sender, request, 1, {})
    if sessions and os.path.exists(os.path.join(folder, "close")):
        os.unlink(os.path.join(folder, "close"))
        sender, session = sessions.pop()
        bus.emit_signal(sender, session, "org.freedesktop.portal.Session", "Closed", GLib.Variant("(a{sv})", ({},)))
        print("Closed", flush=True)
    return True


bus.register_object("/org/freedesktop/portal/desktop", Gio.DBusNodeInfo.new_for_xml(XML).interfaces[0], on_call,
                    on_property, None)
loop = GLib.MainLoop()
Gio.bus_own_name_on_connection(bus, "org.freedesktop.portal.Desktop", Gio.BusNameOwnerFlags.NONE,
                               lambda *a: print("ready", flush=True), lambda *a: loop.quit())
GLib.timeout_add(50, tick)
GLib.timeout_add_seconds(100, loop.quit)
loop.run()
