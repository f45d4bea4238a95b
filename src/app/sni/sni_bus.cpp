// The tray icon on the session bus: finding and connecting to the bus, exporting the item
// and its menu, the well-known name, and the registration with the watcher.
#include <gio/gio.h>
#include <unistd.h>

#include <string>

#include "app/linux/quit_signals.h"
#include "app/sni/gvariant_ref.h"
#include "app/sni/sni_introspection.h"
#include "app/sni/sni_state.h"
#include "app/sni/session_bus.h"
#include "support/log.h"
#include "support/system.h"

namespace orvane::app {

// The message is copied before the error is freed, so the call can stand inside a log statement.
// The caller's pointer dangles afterwards and must be neither read nor freed again.
std::string GErrorText(GError* err) {
  std::string text = err ? err->message : "unknown error";
  if (err) g_error_free(err);
  return text;
}

// GDBus serves an object on the context that is the thread's default at registration, so Run
// pushes ctx before calling this. An id left at 0 means not exported: without the item the menu is
// not attempted, and Flush then sends no signals.
void SniTray::State::ExportObjects() {
  static const GDBusInterfaceVTable itemVtable = {
      // The item's methods: the host opens the menu itself (ItemIsMenu), so clicks on the
      // icon, activation and scrolling need nothing from us.
      [](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant*,
         GDBusMethodInvocation* invocation, gpointer) { g_dbus_method_invocation_return_value(invocation, nullptr); },
      [](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* name, GError**,
         gpointer self) -> GVariant* { return static_cast<State*>(self)->ItemProperty(name); },
      nullptr,
      {}};
  static const GDBusInterfaceVTable menuVtable = {
      [](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method, GVariant* params,
         GDBusMethodInvocation* invocation,
         gpointer self) { static_cast<State*>(self)->MenuCall(method, params, invocation); },
      [](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* name, GError**,
         gpointer) -> GVariant* {
        // GDBus asks only for properties the introspection declares, so the last return needs no
        // check of the name.
        std::string n = name;
        if (n == "Version") return g_variant_new_uint32(3);
        if (n == "TextDirection") return g_variant_new_string("ltr");
        if (n == "Status") return g_variant_new_string("normal");
        return g_variant_new_strv(nullptr, 0);  // IconThemePath
      },
      nullptr,
      {}};
  GError* err = nullptr;
  itemObject = g_dbus_connection_register_object(conn, kItemPath, SniIntrospection()->interfaces[0], &itemVtable, this,
                                                 nullptr, &err);
  if (!itemObject) {
    log::Printf("tray icon could not be exported: %s", GErrorText(err).c_str());
    return;
  }
  menuObject = g_dbus_connection_register_object(conn, kMenuPath, SniIntrospection()->interfaces[1], &menuVtable, this,
                                                 nullptr, &err);
  if (!menuObject) log::Printf("tray menu could not be exported: %s", GErrorText(err).c_str());
}

// Must come before the watcher is told of the item, because RegisterWithWatcher sends whatever
// busName holds. Process 4321 asks for org.kde.StatusNotifierItem-4321-1.
void SniTray::State::RequestName() {
  // A well-known name of the usual form; the unique name serves if it cannot be had.
  busName = g_dbus_connection_get_unique_name(conn);
  std::string wanted = log::Format("org.kde.StatusNotifierItem-%d-1", static_cast<int>(getpid()));
  // Without the do-not-queue flag, a name held by another connection would put this one in a queue
  // for it. Any result but primary owner keeps the unique name.
  constexpr guint32 kDoNotQueue = 4, kPrimaryOwner = 1;
  GError* err = nullptr;
  GVariantRef reply(g_dbus_connection_call_sync(
      conn, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
      g_variant_new("(su)", wanted.c_str(), kDoNotQueue), G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE,
      kCallTimeoutMs, nullptr, &err));
  // A failed call is not logged, since busName already holds a name that works; the error still
  // has to be freed.
  if (reply.Empty()) {
    g_error_free(err);
    return;
  }
  guint32 result = 0;
  g_variant_get(reply.Get(), "(u)", &result);
  if (result == kPrimaryOwner) busName = wanted;
}

// Called when the watcher's name gets an owner, so it runs again after a restart of the tray host.
// The call is asynchronous and the reply arrives on the loop. The no-auto-start flag keeps it from
// launching a watcher that has just gone.
void SniTray::State::RegisterWithWatcher() {
  g_dbus_connection_call(
      conn, kWatcherName, kWatcherPath, kWatcherName, "RegisterStatusNotifierItem",
      g_variant_new("(s)", busName.c_str()), nullptr, G_DBUS_CALL_FLAGS_NO_AUTO_START, kCallTimeoutMs, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer self) {
        auto* s = static_cast<State*>(self);
        GError* err = nullptr;
        GVariantRef reply(g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &err));
        if (reply.Empty()) {
          log::Printf("tray icon could not be registered: %s", GErrorText(err).c_str());
          return;
        }
        // registeredOnce is still false at the first success, so the message appears from the
        // second one on.
        if (s->registeredOnce) log::Line("tray icon registered again with the restarted tray host");
        s->registeredOnce = true;
      },
      this);
}

// The watch goes first, so that a returning watcher cannot start a new registration while the
// objects are being removed. The ids are zeroed because Flush reads itemObject as the sign that
// something is exported.
void SniTray::State::Unexport() {
  if (watch) g_bus_unwatch_name(watch);
  if (menuObject) g_dbus_connection_unregister_object(conn, menuObject);
  if (itemObject) g_dbus_connection_unregister_object(conn, itemObject);
  watch = menuObject = itemObject = 0;
  // Releasing the name is what tells the host the icon is gone.
  if (busName.rfind("org.kde.", 0) == 0) {
    GVariantRef released(g_dbus_connection_call_sync(
        conn, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "ReleaseName",
        g_variant_new("(s)", busName.c_str()), nullptr, G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs, nullptr, nullptr));
  }
  // Writes out what is still queued before the destructor closes the connection.
  g_dbus_connection_flush_sync(conn, nullptr, nullptr);
}

std::unique_ptr<SniTray> SniTray::Connect(const std::string& address) {
  if (address.empty()) return nullptr;
  BlockQuitSignals();
  // Made with the loop's context as the thread's default, so that the connection's "closed"
  // signal is emitted there.
  GMainContext* ctx = g_main_context_new();
  g_main_context_push_thread_default(ctx);
  GDBusConnection* conn = ConnectSessionBus(address);
  g_main_context_pop_thread_default(ctx);
  if (!conn) {
    g_main_context_unref(ctx);
    return nullptr;
  }
  GVariantRef reply(g_dbus_connection_call_sync(conn, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                "org.freedesktop.DBus", "NameHasOwner", g_variant_new("(s)", kWatcherName),
                                                G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs, nullptr,
                                                nullptr));
  gboolean hasWatcher = FALSE;
  if (!reply.Empty()) g_variant_get(reply.Get(), "(b)", &hasWatcher);
  if (!hasWatcher) {
    g_dbus_connection_close_sync(conn, nullptr, nullptr);
    g_object_unref(conn);
    g_main_context_unref(ctx);
    return nullptr;
  }
  auto state = std::make_unique<State>();
  state->conn = conn;
  state->ctx = ctx;
  return std::unique_ptr<SniTray>(new SniTray(std::move(state)));
}

}  // namespace orvane::app
