#pragma once
// A connection of our own to the session bus at `address`, as a client of the bus daemon;
// null when it cannot be made (the error is not kept: callers run without it).
#include <gio/gio.h>

#include <string>

namespace orvane::app {

inline GDBusConnection* ConnectSessionBus(const std::string& address) {
  GError* err = nullptr;
  GDBusConnection* conn = g_dbus_connection_new_for_address_sync(
      address.c_str(),
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, &err);
  if (!conn) g_error_free(err);
  return conn;
}

}  // namespace orvane::app
