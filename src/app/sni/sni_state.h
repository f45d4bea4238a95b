#pragma once
// What the tray icon's parts share: the names on the bus, and the state behind SniTray that
// the bus registration (sni_bus.cpp), the item's properties (sni_item_properties.cpp), the
// menu's methods (sni_menu_calls.cpp) and the loop (sni_tray.cpp) work on.
#include <gio/gio.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "app/sni/dbus_menu.h"
#include "app/sni/icon_pixmap.h"
#include "app/sni/sni_tray.h"

namespace orvane::app {

inline constexpr const char* kWatcherName = "org.kde.StatusNotifierWatcher";
inline constexpr const char* kWatcherPath = "/StatusNotifierWatcher";
inline constexpr const char* kItemInterface = "org.kde.StatusNotifierItem";
inline constexpr const char* kItemPath = "/StatusNotifierItem";
inline constexpr const char* kMenuInterface = "com.canonical.dbusmenu";
inline constexpr const char* kMenuPath = "/MenuBar";
inline constexpr const char* kItemTitle = "Orvane Server";
inline constexpr int kCallTimeoutMs = 5000;

// The message of `err`, which is freed; "unknown error" without one.
std::string GErrorText(GError* err);

struct SniTray::State {
  GDBusConnection* conn = nullptr;
  GMainContext* ctx = nullptr;  // the loop's; D-Bus calls and the signal fd are served there
  GMainLoop* loop = nullptr;
  std::string busName;  // the name the watcher is given
  guint itemObject = 0, menuObject = 0, watch = 0;
  bool registeredOnce = false;
  int signalsSeen = 0;
  std::atomic<bool> quit{false};

  std::mutex mu;  // guards everything below: the operations come from any thread
  DbusMenu menu;
  ItemId addingTo = 0;  // where items go: the root, or the submenu begun last
  std::string tooltip;
  std::vector<IconPixmap> pixmaps;
  std::function<void(ItemId)> clickHandler;
  bool flushScheduled = false, layoutChanged = false, iconChanged = false, tooltipChanged = false;
  std::set<ItemId> changedItems;

  // Runs `fn` on the loop (later, never in the caller's thread).
  void Post(gboolean (*fn)(gpointer)) {
    GSource* source = g_idle_source_new();
    g_source_set_callback(source, fn, this, nullptr);
    g_source_attach(source, ctx);
    g_source_unref(source);
  }
  // Under `mu`: the loop sends the signals for what changed, in one go.
  void ScheduleFlush() {
    if (flushScheduled) return;
    flushScheduled = true;
    Post([](gpointer self) -> gboolean {
      static_cast<State*>(self)->Flush();
      return G_SOURCE_REMOVE;
    });
  }
  void Flush();
  void Emit(const char* path, const char* iface, const char* signal, GVariant* args) {
    g_dbus_connection_emit_signal(conn, nullptr, path, iface, signal, args, nullptr);
  }

  // sni_bus.cpp: the objects, the name and the watcher.
  void ExportObjects();
  void RequestName();
  void RegisterWithWatcher();
  void Unexport();
  // sni_menu_calls.cpp and sni_item_properties.cpp: what the host asks.
  void Click(ItemId id);
  GVariant* ItemProperty(const char* name);
  void MenuCall(const char* method, GVariant* params, GDBusMethodInvocation* invocation);
  bool AnswerSignal(int fd);
};

}  // namespace orvane::app
