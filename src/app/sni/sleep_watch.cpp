#include "app/sni/sleep_watch.h"

#include <gio/gio.h>
#include <sys/stat.h>

#include <mutex>

#include "app/sni/session_bus.h"
#include "support/system.h"

namespace orvane::app {

struct SleepWatch::State {
  std::function<void()> resumed;
  GMainContext* ctx = nullptr;
  GMainLoop* loop = nullptr;
};

std::string SystemBusAddress() {
  if (auto env = sys::GetEnv("DBUS_SYSTEM_BUS_ADDRESS"); env && !env->empty()) return *env;
  struct stat st {};
  const char* path = "/run/dbus/system_bus_socket";
  if (stat(path, &st) != 0 || !S_ISSOCK(st.st_mode)) return "";
  return std::string("unix:path=") + path;
}

SleepWatch::SleepWatch(std::function<void()> resumed) : s_(std::make_shared<State>()) {
  s_->resumed = std::move(resumed);
  s_->ctx = g_main_context_new();
  s_->loop = g_main_loop_new(s_->ctx, FALSE);
  const std::string address = SystemBusAddress();
  if (address.empty()) return;
  thread_ = std::thread([s = s_, address] {
    g_main_context_push_thread_default(s->ctx);
    if (GDBusConnection* conn = ConnectSessionBus(address)) {
      // Any sender: a forged signal costs one more probe and announcement, which the
      // responder limits to ten a minute.
      const guint id = g_dbus_connection_signal_subscribe(
          conn, nullptr, "org.freedesktop.login1.Manager", "PrepareForSleep", "/org/freedesktop/login1", nullptr,
          G_DBUS_SIGNAL_FLAGS_NONE,
          [](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant* params, gpointer self) {
            if (!g_variant_is_of_type(params, G_VARIANT_TYPE("(b)"))) return;
            gboolean sleeping = TRUE;
            g_variant_get(params, "(b)", &sleeping);
            auto* st = static_cast<State*>(self);
            if (!sleeping && st->resumed) st->resumed();
          },
          s.get(), nullptr);
      g_main_loop_run(s->loop);
      g_dbus_connection_signal_unsubscribe(conn, id);
      g_dbus_connection_close_sync(conn, nullptr, nullptr);
      g_object_unref(conn);
    }
    g_main_context_pop_thread_default(s->ctx);
  });
}

SleepWatch::~SleepWatch() {
  // Quit from the loop's own context, so a quit that comes before the loop runs is not lost.
  GSource* quit = g_idle_source_new();
  g_source_set_callback(
      quit,
      [](gpointer loop) -> gboolean {
        g_main_loop_quit(static_cast<GMainLoop*>(loop));
        return G_SOURCE_REMOVE;
      },
      s_->loop, nullptr);
  g_source_attach(quit, s_->ctx);
  g_source_unref(quit);
  if (thread_.joinable()) thread_.join();
  g_main_loop_unref(s_->loop);
  g_main_context_unref(s_->ctx);
}

}  // namespace orvane::app
