#include "support/linux/session_bus.h"

#include <sys/stat.h>

#include "support/system.h"

namespace orvane::sys {

std::string SessionBusAddress() {
  if (auto env = GetEnv("DBUS_SESSION_BUS_ADDRESS"); env && !env->empty()) {
    // Connecting to an "autolaunch:" address would start a bus of its own.
    return env->find("autolaunch:") == std::string::npos ? *env : "";
  }
  auto runtime = GetEnv("XDG_RUNTIME_DIR");
  if (!runtime || runtime->empty()) return "";
  std::string path = JoinPath(*runtime, "bus");
  struct stat st {};
  if (stat(path.c_str(), &st) != 0 || !S_ISSOCK(st.st_mode)) return "";
  char* escaped = g_dbus_address_escape_value(path.c_str());
  std::string address = std::string("unix:path=") + escaped;
  g_free(escaped);
  return address;
}

GDBusConnection* ConnectSessionBus(const std::string& address) {
  if (address.empty()) return nullptr;
  GError* err = nullptr;
  GDBusConnection* conn = g_dbus_connection_new_for_address_sync(
      address.c_str(),
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, &err);
  if (!conn) g_error_free(err);
  return conn;
}

}  // namespace orvane::sys
