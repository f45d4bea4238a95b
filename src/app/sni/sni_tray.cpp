#include "app/sni/sni_tray.h"

#include <gio/gio.h>
#include <glib-unix.h>
#include <sys/stat.h>
#include <unistd.h>

#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "app/linux/quit_signals.h"
#include "app/sni/dbus_menu.h"
#include "app/sni/gvariant_ref.h"
#include "app/sni/icon_pixmap.h"
#include "support/log.h"
#include "support/system.h"

namespace orvane::app {

namespace {

constexpr const char* kWatcherName = "org.kde.StatusNotifierWatcher";
constexpr const char* kWatcherPath = "/StatusNotifierWatcher";
constexpr const char* kItemInterface = "org.kde.StatusNotifierItem";
constexpr const char* kItemPath = "/StatusNotifierItem";
constexpr const char* kMenuInterface = "com.canonical.dbusmenu";
constexpr const char* kMenuPath = "/MenuBar";
constexpr const char* kItemTitle = "Orvane Server";
constexpr int kCallTimeoutMs = 5000;

constexpr const char* kIntrospection = R"xml(<node>
  <interface name="org.kde.StatusNotifierItem">
    <property name="Category" type="s" access="read"/>
    <property name="Id" type="s" access="read"/>
    <property name="Title" type="s" access="read"/>
    <property name="Status" type="s" access="read"/>
    <property name="WindowId" type="i" access="read"/>
    <property name="IconThemePath" type="s" access="read"/>
    <property name="IconName" type="s" access="read"/>
    <property name="IconPixmap" type="a(iiay)" access="read"/>
    <property name="OverlayIconName" type="s" access="read"/>
    <property name="OverlayIconPixmap" type="a(iiay)" access="read"/>
    <property name="AttentionIconName" type="s" access="read"/>
    <property name="AttentionIconPixmap" type="a(iiay)" access="read"/>
    <property name="AttentionMovieName" type="s" access="read"/>
    <property name="ToolTip" type="(sa(iiay)ss)" access="read"/>
    <property name="ItemIsMenu" type="b" access="read"/>
    <property name="Menu" type="o" access="read"/>
    <method name="ContextMenu"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="Activate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="SecondaryActivate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="Scroll"><arg name="delta" type="i" direction="in"/><arg name="orientation" type="s" direction="in"/></method>
    <signal name="NewTitle"/>
    <signal name="NewIcon"/>
    <signal name="NewAttentionIcon"/>
    <signal name="NewOverlayIcon"/>
    <signal name="NewToolTip"/>
    <signal name="NewStatus"><arg name="status" type="s"/></signal>
  </interface>
  <interface name="com.canonical.dbusmenu">
    <property name="Version" type="u" access="read"/>
    <property name="TextDirection" type="s" access="read"/>
    <property name="Status" type="s" access="read"/>
    <property name="IconThemePath" type="as" access="read"/>
    <method name="GetLayout">
      <arg name="parentId" type="i" direction="in"/>
      <arg name="recursionDepth" type="i" direction="in"/>
      <arg name="propertyNames" type="as" direction="in"/>
      <arg name="revision" type="u" direction="out"/>
      <arg name="layout" type="(ia{sv}av)" direction="out"/>
    </method>
    <method name="GetGroupProperties">
      <arg name="ids" type="ai" direction="in"/>
      <arg name="propertyNames" type="as" direction="in"/>
      <arg name="properties" type="a(ia{sv})" direction="out"/>
    </method>
    <method name="GetProperty">
      <arg name="id" type="i" direction="in"/>
      <arg name="name" type="s" direction="in"/>
      <arg name="value" type="v" direction="out"/>
    </method>
    <method name="Event">
      <arg name="id" type="i" direction="in"/>
      <arg name="eventId" type="s" direction="in"/>
      <arg name="data" type="v" direction="in"/>
      <arg name="timestamp" type="u" direction="in"/>
    </method>
    <method name="EventGroup">
      <arg name="events" type="a(isvu)" direction="in"/>
      <arg name="idErrors" type="ai" direction="out"/>
    </method>
    <method name="AboutToShow">
      <arg name="id" type="i" direction="in"/>
      <arg name="needUpdate" type="b" direction="out"/>
    </method>
    <method name="AboutToShowGroup">
      <arg name="ids" type="ai" direction="in"/>
      <arg name="updatesNeeded" type="ai" direction="out"/>
      <arg name="idErrors" type="ai" direction="out"/>
    </method>
    <signal name="ItemsPropertiesUpdated">
      <arg name="updatedProps" type="a(ia{sv})"/>
      <arg name="removedProps" type="a(ias)"/>
    </signal>
    <signal name="LayoutUpdated"><arg name="revision" type="u"/><arg name="parent" type="i"/></signal>
    <signal name="ItemActivationRequested"><arg name="id" type="i"/><arg name="timestamp" type="u"/></signal>
  </interface>
</node>)xml";

GDBusNodeInfo* Introspection() {
  static GDBusNodeInfo* info = g_dbus_node_info_new_for_xml(kIntrospection, nullptr);
  return info;
}

std::vector<std::string> StringList(GVariant* as) {
  std::vector<std::string> out;
  GVariantIter it;
  const char* s;
  g_variant_iter_init(&it, as);
  while (g_variant_iter_next(&it, "&s", &s)) out.emplace_back(s);
  return out;
}

std::string ErrorText(GError* err) {
  std::string text = err ? err->message : "unknown error";
  if (err) g_error_free(err);
  return text;
}

}  // namespace

std::string SessionBusAddress() {
  if (auto env = sys::GetEnv("DBUS_SESSION_BUS_ADDRESS"); env && !env->empty()) {
    // Connecting to an "autolaunch:" address would start a bus of its own.
    return env->find("autolaunch:") == std::string::npos ? *env : "";
  }
  auto runtime = sys::GetEnv("XDG_RUNTIME_DIR");
  if (!runtime || runtime->empty()) return "";
  std::string path = sys::JoinPath(*runtime, "bus");
  struct stat st {};
  if (stat(path.c_str(), &st) != 0 || !S_ISSOCK(st.st_mode)) return "";
  char* escaped = g_dbus_address_escape_value(path.c_str());
  std::string address = std::string("unix:path=") + escaped;
  g_free(escaped);
  return address;
}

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
  std::string tooltip;
  std::vector<IconPixmap> pixmaps;
  std::function<void(ItemId)> clickHandler;
  bool flushScheduled = false, layoutChanged = false, iconChanged = false, tooltipChanged = false;
  std::set<ItemId> changedItems;

  // Runs `fn` on the loop (later, never in the caller's thread).
  void post(gboolean (*fn)(gpointer)) {
    GSource* source = g_idle_source_new();
    g_source_set_callback(source, fn, this, nullptr);
    g_source_attach(source, ctx);
    g_source_unref(source);
  }
  // Under `mu`: the loop sends the signals for what changed, in one go.
  void ScheduleFlush() {
    if (flushScheduled) return;
    flushScheduled = true;
    post([](gpointer self) -> gboolean {
      static_cast<State*>(self)->flush();
      return G_SOURCE_REMOVE;
    });
  }
  void flush();
  void emit(const char* path, const char* iface, const char* signal, GVariant* args) {
    g_dbus_connection_emit_signal(conn, nullptr, path, iface, signal, args, nullptr);
  }

  void ExportObjects();
  void RequestName();
  void RegisterWithWatcher();
  void Unexport();
  void click(ItemId id);
  GVariant* ItemProperty(const char* name);
  void MenuCall(const char* method, GVariant* params, GDBusMethodInvocation* invocation);
  bool AnswerSignal(int fd);
};

void SniTray::State::flush() {
  bool layout, icon, tip;
  std::set<ItemId> items;
  uint32_t revision;
  GVariantBuilder updated;
  g_variant_builder_init(&updated, G_VARIANT_TYPE("a(ia{sv})"));
  {
    std::lock_guard lock(mu);
    flushScheduled = false;
    layout = std::exchange(layoutChanged, false);
    icon = std::exchange(iconChanged, false);
    tip = std::exchange(tooltipChanged, false);
    items.swap(changedItems);
    revision = menu.Revision();
    for (ItemId id : items) g_variant_builder_add(&updated, "(i@a{sv})", id, menu.Properties(id, {}));
  }
  if (!itemObject) {  // nothing exported: whoever asks later reads the current state
    g_variant_builder_clear(&updated);
    return;
  }
  if (layout) emit(kMenuPath, kMenuInterface, "LayoutUpdated", g_variant_new("(ui)", revision, 0));
  if (!items.empty()) {
    emit(kMenuPath, kMenuInterface, "ItemsPropertiesUpdated", g_variant_new("(a(ia{sv})a(ias))", &updated, nullptr));
  } else {
    g_variant_builder_clear(&updated);
  }
  if (icon) emit(kItemPath, kItemInterface, "NewIcon", nullptr);
  if (tip) emit(kItemPath, kItemInterface, "NewToolTip", nullptr);
}

GVariant* SniTray::State::ItemProperty(const char* name) {
  std::string n = name;
  auto pixmapArray = [](const std::vector<IconPixmap>& images) {
    GVariantBuilder b;
    g_variant_builder_init(&b, G_VARIANT_TYPE("a(iiay)"));
    for (const IconPixmap& p : images) {
      GVariant* bytes = g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, p.argb.data(), p.argb.size(), 1);
      g_variant_builder_add(&b, "(ii@ay)", p.width, p.height, bytes);
    }
    return g_variant_builder_end(&b);
  };
  if (n == "Category") return g_variant_new_string("ApplicationStatus");
  if (n == "Id") return g_variant_new_string("orvane");
  if (n == "Title") return g_variant_new_string(kItemTitle);
  if (n == "Status") return g_variant_new_string("Active");
  if (n == "WindowId") return g_variant_new_int32(0);
  if (n == "ItemIsMenu") return g_variant_new_boolean(TRUE);
  if (n == "Menu") return g_variant_new_object_path(kMenuPath);
  if (n == "IconPixmap") {
    std::lock_guard lock(mu);
    return pixmapArray(pixmaps);
  }
  if (n == "ToolTip") {
    std::lock_guard lock(mu);
    return g_variant_new("(s@a(iiay)ss)", "", pixmapArray({}), tooltip.c_str(), "");
  }
  if (n == "OverlayIconPixmap" || n == "AttentionIconPixmap") return pixmapArray({});
  return g_variant_new_string("");  // the icon names and the theme path: none
}

void SniTray::State::click(ItemId id) {
  std::function<void(ItemId)> handler;
  {
    std::lock_guard lock(mu);
    const MenuEntry* e = menu.Find(id);
    if (!e || e->kind == MenuEntry::Separator) return;
    handler = clickHandler;
  }
  if (handler) handler(id);
}

void SniTray::State::MenuCall(const char* method, GVariant* params, GDBusMethodInvocation* invocation) {
  std::string m = method;
  if (m == "GetLayout") {
    gint32 parent, depth;
    GVariantRef names;
    g_variant_get(params, "(ii@as)", &parent, &depth, names.Out());
    std::vector<std::string> wanted = StringList(names.Get());
    std::lock_guard lock(mu);
    GVariant* layout = menu.Layout(parent, depth, wanted);
    if (!layout)
      return g_dbus_method_invocation_return_error(invocation, G_DBUS_ERROR, G_DBUS_ERROR_INVALID_ARGS,
                                                   "no menu item %d", parent);
    return g_dbus_method_invocation_return_value(invocation, g_variant_new("(u@(ia{sv}av))", menu.Revision(), layout));
  }
  if (m == "GetGroupProperties") {
    GVariantRef ids, names;
    g_variant_get(params, "(@ai@as)", ids.Out(), names.Out());
    std::vector<std::string> wanted = StringList(names.Get());
    GVariantBuilder out;
    g_variant_builder_init(&out, G_VARIANT_TYPE("a(ia{sv})"));
    {
      std::lock_guard lock(mu);
      gsize n = 0;
      const gint32* list = static_cast<const gint32*>(g_variant_get_fixed_array(ids.Get(), &n, sizeof(gint32)));
      for (gsize i = 0; i < n; ++i) {
        if (GVariant* props = menu.Properties(list[i], wanted)) g_variant_builder_add(&out, "(i@a{sv})", list[i], props);
      }
    }
    return g_dbus_method_invocation_return_value(invocation, g_variant_new("(a(ia{sv}))", &out));
  }
  if (m == "GetProperty") {
    gint32 id;
    const char* name;
    g_variant_get(params, "(i&s)", &id, &name);
    GVariant* value = nullptr;
    {
      std::lock_guard lock(mu);
      if (GVariantRef props(menu.Properties(id, {name})); !props.Empty())
        value = g_variant_lookup_value(props.Get(), name, nullptr);
    }
    if (!value)
      return g_dbus_method_invocation_return_error(invocation, G_DBUS_ERROR, G_DBUS_ERROR_INVALID_ARGS,
                                                   "no property %s on menu item %d", name, id);
    return g_dbus_method_invocation_return_value(invocation, g_variant_new("(v)", value));
  }
  if (m == "Event") {
    gint32 id;
    const char* event;
    g_variant_get(params, "(i&svu)", &id, &event, nullptr, nullptr);
    bool known;
    {
      std::lock_guard lock(mu);
      known = id == 0 || menu.Find(id);
    }
    if (!known)
      return g_dbus_method_invocation_return_error(invocation, G_DBUS_ERROR, G_DBUS_ERROR_INVALID_ARGS,
                                                   "no menu item %d", id);
    // Answer first: the click handler may take a moment, the host should not wait for it.
    g_dbus_method_invocation_return_value(invocation, nullptr);
    if (std::string(event) == "clicked") click(id);
    return;
  }
  if (m == "EventGroup") {
    GVariantIter* events;
    g_variant_get(params, "(a(isvu))", &events);
    std::vector<ItemId> clicked;
    GVariantBuilder errors;
    g_variant_builder_init(&errors, G_VARIANT_TYPE("ai"));
    gint32 id;
    const char* event;
    while (g_variant_iter_next(events, "(i&svu)", &id, &event, nullptr, nullptr)) {
      bool known;
      {
        std::lock_guard lock(mu);
        known = id == 0 || menu.Find(id);
      }
      if (!known) {
        g_variant_builder_add(&errors, "i", id);
      } else if (std::string(event) == "clicked") {
        clicked.push_back(id);
      }
    }
    g_variant_iter_free(events);
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(ai)", &errors));
    for (ItemId c : clicked) click(c);
    return;
  }
  if (m == "AboutToShow") return g_dbus_method_invocation_return_value(invocation, g_variant_new("(b)", FALSE));
  if (m == "AboutToShowGroup")
    return g_dbus_method_invocation_return_value(invocation, g_variant_new("(aiai)", nullptr, nullptr));
  g_dbus_method_invocation_return_error(invocation, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_METHOD, "no method %s", method);
}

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
        std::string n = name;
        if (n == "Version") return g_variant_new_uint32(3);
        if (n == "TextDirection") return g_variant_new_string("ltr");
        if (n == "Status") return g_variant_new_string("normal");
        return g_variant_new_strv(nullptr, 0);  // IconThemePath
      },
      nullptr,
      {}};
  GError* err = nullptr;
  itemObject = g_dbus_connection_register_object(conn, kItemPath, Introspection()->interfaces[0], &itemVtable, this,
                                                 nullptr, &err);
  if (!itemObject) {
    log::Printf("tray icon could not be exported: %s", ErrorText(err).c_str());
    return;
  }
  menuObject = g_dbus_connection_register_object(conn, kMenuPath, Introspection()->interfaces[1], &menuVtable, this,
                                                 nullptr, &err);
  if (!menuObject) log::Printf("tray menu could not be exported: %s", ErrorText(err).c_str());
}

void SniTray::State::RequestName() {
  // A well-known name of the usual form; the unique name serves if it cannot be had.
  busName = g_dbus_connection_get_unique_name(conn);
  std::string wanted = log::Format("org.kde.StatusNotifierItem-%d-1", static_cast<int>(getpid()));
  constexpr guint32 kDoNotQueue = 4, kPrimaryOwner = 1;
  GError* err = nullptr;
  GVariantRef reply(g_dbus_connection_call_sync(
      conn, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
      g_variant_new("(su)", wanted.c_str(), kDoNotQueue), G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE,
      kCallTimeoutMs, nullptr, &err));
  if (reply.Empty()) {
    g_error_free(err);
    return;
  }
  guint32 result = 0;
  g_variant_get(reply.Get(), "(u)", &result);
  if (result == kPrimaryOwner) busName = wanted;
}

void SniTray::State::RegisterWithWatcher() {
  g_dbus_connection_call(
      conn, kWatcherName, kWatcherPath, kWatcherName, "RegisterStatusNotifierItem",
      g_variant_new("(s)", busName.c_str()), nullptr, G_DBUS_CALL_FLAGS_NO_AUTO_START, kCallTimeoutMs, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer self) {
        auto* s = static_cast<State*>(self);
        GError* err = nullptr;
        GVariantRef reply(g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &err));
        if (reply.Empty()) {
          log::Printf("tray icon could not be registered: %s", ErrorText(err).c_str());
          return;
        }
        if (s->registeredOnce) log::Line("tray icon registered again with the restarted tray host");
        s->registeredOnce = true;
      },
      this);
}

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
  g_dbus_connection_flush_sync(conn, nullptr, nullptr);
}

bool SniTray::State::AnswerSignal(int fd) {
  std::function<void(ItemId)> handler;
  ItemId quitItem = -1;
  {
    std::lock_guard lock(mu);
    handler = clickHandler;
    for (ItemId id = 1; const MenuEntry* e = menu.Find(id); ++id) {
      if (e->kind != MenuEntry::Separator && e->title == kQuitItemTitle) quitItem = id;
    }
  }
  return AnswerQuitSignal(fd, signalsSeen, handler, quitItem);
}

std::unique_ptr<SniTray> SniTray::Connect(const std::string& address) {
  if (address.empty()) return nullptr;
  BlockQuitSignals();
  GError* err = nullptr;
  GDBusConnection* conn = g_dbus_connection_new_for_address_sync(
      address.c_str(),
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, &err);
  if (!conn) {
    g_error_free(err);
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
    return nullptr;
  }
  auto state = std::make_unique<State>();
  state->conn = conn;
  state->ctx = g_main_context_new();
  return std::unique_ptr<SniTray>(new SniTray(std::move(state)));
}

SniTray::SniTray(std::unique_ptr<State> state) : s_(std::move(state)) {}

SniTray::~SniTray() {
  g_dbus_connection_close_sync(s_->conn, nullptr, nullptr);
  g_object_unref(s_->conn);
  if (s_->loop) g_main_loop_unref(s_->loop);
  g_main_context_unref(s_->ctx);
}

void SniTray::Run(std::function<void()> onReady, std::function<void()> onExit) {
  State& s = *s_;
  BlockQuitSignals();
  if (!s.quit) {
    g_main_context_push_thread_default(s.ctx);  // GDBus serves what is set up below there
    s.loop = g_main_loop_new(s.ctx, FALSE);
    s.ExportObjects();
    s.RequestName();
    s.watch = g_bus_watch_name_on_connection(
        s.conn, kWatcherName, G_BUS_NAME_WATCHER_FLAGS_NONE,
        [](GDBusConnection*, const gchar*, const gchar*, gpointer self) {
          static_cast<State*>(self)->RegisterWithWatcher();
        },
        [](GDBusConnection*, const gchar*, gpointer self) {
          if (static_cast<State*>(self)->registeredOnce) log::Line("tray host gone; the icon returns with it");
        },
        &s, nullptr);

    int sigFd = OpenQuitSignalFd();
    GSource* signals = nullptr;
    if (sigFd >= 0) {
      signals = g_unix_fd_source_new(sigFd, G_IO_IN);
      g_source_set_callback(
          signals, G_SOURCE_FUNC(+[](gint fd, GIOCondition, gpointer self) -> gboolean {
            auto* st = static_cast<State*>(self);
            if (!st->AnswerSignal(fd)) g_main_loop_quit(st->loop);
            return G_SOURCE_CONTINUE;
          }),
          &s, nullptr);
      g_source_attach(signals, s.ctx);
    }

    // Joined before Run returns, so whatever the callback uses may be destroyed after Run.
    std::jthread ready([onReady = std::move(onReady)] {
      if (onReady) onReady();
    });
    {
      // Changes made before the objects existed reach the host through its first reads.
      std::lock_guard lock(s.mu);
      s.ScheduleFlush();
    }
    g_main_loop_run(s.loop);

    if (signals) {
      g_source_destroy(signals);
      g_source_unref(signals);
    }
    if (sigFd >= 0) close(sigFd);
    s.Unexport();
    g_main_context_pop_thread_default(s.ctx);
  }
  if (onExit) onExit();
}

void SniTray::SetTooltip(const std::string& text) {
  std::lock_guard lock(s_->mu);
  s_->tooltip = text;
  s_->tooltipChanged = true;
  s_->ScheduleFlush();
}

void SniTray::SetIcon(const std::string& icoBytes) {
  auto images = IcoPixmaps(icoBytes);
  if (!images.Ok()) {
    log::Printf("tray icon image unusable: %s", images.Error().Text().c_str());
    return;
  }
  std::lock_guard lock(s_->mu);
  s_->pixmaps = std::move(*images);
  s_->iconChanged = true;
  s_->ScheduleFlush();
}

// The menu protocol has no item tooltips.
ItemId SniTray::AddItem(const std::string& title, const std::string&) {
  std::lock_guard lock(s_->mu);
  ItemId id = s_->menu.Add(MenuEntry::Plain, title, false);
  s_->layoutChanged = true;
  s_->ScheduleFlush();
  return id;
}

ItemId SniTray::AddCheckboxItem(const std::string& title, const std::string&, bool checked) {
  std::lock_guard lock(s_->mu);
  ItemId id = s_->menu.Add(MenuEntry::Checkbox, title, checked);
  s_->layoutChanged = true;
  s_->ScheduleFlush();
  return id;
}

void SniTray::AddSeparator() {
  std::lock_guard lock(s_->mu);
  s_->menu.Add(MenuEntry::Separator, "", false);
  s_->layoutChanged = true;
  s_->ScheduleFlush();
}

// Updates that change nothing send nothing: the status lines are rewritten every second.
void SniTray::SetTitle(ItemId item, const std::string& title) {
  std::lock_guard lock(s_->mu);
  if (!s_->menu.SetTitle(item, title)) return;
  s_->changedItems.insert(item);
  s_->ScheduleFlush();
}

void SniTray::SetChecked(ItemId item, bool checked) {
  std::lock_guard lock(s_->mu);
  if (!s_->menu.SetChecked(item, checked)) return;
  s_->changedItems.insert(item);
  s_->ScheduleFlush();
}

void SniTray::OnClick(std::function<void(ItemId)> handler) {
  std::lock_guard lock(s_->mu);
  s_->clickHandler = std::move(handler);
}

void SniTray::Quit() {
  if (s_->quit.exchange(true)) return;
  s_->post([](gpointer self) -> gboolean {
    auto* s = static_cast<State*>(self);
    if (s->loop) g_main_loop_quit(s->loop);
    return G_SOURCE_REMOVE;
  });
}

}  // namespace orvane::app
