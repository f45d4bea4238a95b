#include "app/sni/desktop_notice.h"

#include <gio/gio.h>

#include "app/sni/gvariant_ref.h"
#include "app/sni/session_bus.h"

namespace orvane::app {

bool ShowDesktopNotice(const std::string& busAddress, const std::string& body) {
  if (busAddress.empty()) return false;
  GDBusConnection* conn = ConnectSessionBus(busAddress);
  if (!conn) return false;
  constexpr const char* kName = "org.freedesktop.Notifications";
  GVariantRef reply(g_dbus_connection_call_sync(
      conn, kName, "/org/freedesktop/Notifications", kName, "Notify",
      g_variant_new("(susssasa{sv}i)", "Orvane Server", 0u, "", "Orvane Server", body.c_str(), nullptr, nullptr, -1),
      G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NO_AUTO_START, 2000, nullptr, nullptr));
  g_dbus_connection_close_sync(conn, nullptr, nullptr);
  g_object_unref(conn);
  return !reply.Empty();
}

}  // namespace orvane::app
