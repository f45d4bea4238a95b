#pragma once
// The interfaces the tray icon exports, as the bus's introspection describes them:
// interfaces[0] is the status notifier item, interfaces[1] the menu.
#include <gio/gio.h>

namespace orvane::app {

// Parsed once, kept for the life of the process.
GDBusNodeInfo* SniIntrospection();

}  // namespace orvane::app
