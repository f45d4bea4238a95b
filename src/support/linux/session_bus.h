#pragma once
// The desktop session's bus, as every part of the program that speaks to it finds it: the
// tray, the notifications, GNOME's remote desktop and the laser's shell extension.
#include <gio/gio.h>

#include <string>

namespace orvane::sys {

// The session bus address: $DBUS_SESSION_BUS_ADDRESS, else the bus socket in
// $XDG_RUNTIME_DIR when there is one, else empty. Never one that would start a bus.
std::string SessionBusAddress();

// A connection of our own to the bus at `address`, as a client of the bus daemon; null when
// it cannot be made (the error is not kept: callers run without it).
GDBusConnection* ConnectSessionBus(const std::string& address);

}  // namespace orvane::sys
