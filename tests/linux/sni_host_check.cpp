// A tray host of the test's own on a private session bus: it owns
// org.kde.StatusNotifierWatcher, takes the program's registration and reads the item and
// its menu as a desktop panel would.
//
//   sni_host_check full BUS READY_FILE  the item's properties and icon, the menu, a click on
//                                       the checkbox, a watcher restart, then "Quit Orvane";
//                                       exits 0 when all of it holds
//   sni_host_check watch BUS READY_FILE a watcher that prints "menu ready" once the item's
//                                       menu has had its first status pass, and serves until
//                                       SIGTERM (at most 60 s)
//   sni_host_check approve BUS READY_FILE  also a notification server: clicks "Allow
//                                       169.254.77.7" once the menu offers it, answers the
//                                       notification about 169.254.77.8 with its "deny"
//                                       action; prints "allowed" and "denied" as it goes
//
//   sni_host_check pick=LABEL BUS READY_FILE  opens the "Laser screen" submenu, clicks its item
//                                       whose label starts with LABEL until it is marked,
//                                       prints the submenu, exits 0
//
// READY_FILE is created once the watcher name is owned. Failures print "FAIL: ...".
#include <gio/gio.h>
#include <glib-unix.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace {

// Checks add to this count instead of ending the run, so one run can report several failures. Each
// scenario turns a count above zero into exit status 1 at its end.
int failures = 0;
// Flushed at once, so that a reader of redirected output sees the failure when it happens and not
// when the program ends.
void fail(const std::string& what) {
  std::printf("FAIL: %s\n", what.c_str());
  std::fflush(stdout);
  ++failures;
}
void check(bool ok, const std::string& what) {
  if (!ok) fail(what);
}

// Runs the main context until `done` or `seconds` pass.
bool waitUntil(const std::function<bool()>& done, int seconds) {
  // The monotonic clock keeps the limit right when the wall clock is changed during the wait.
  gint64 deadline = g_get_monotonic_time() + gint64{seconds} * G_USEC_PER_SEC;
  // The iteration below blocks until some source is ready. This timer makes one ready every 50 ms,
  // so `done` and the deadline are looked at again even when nothing arrives on the bus.
  guint tick = g_timeout_add(50, [](gpointer) -> gboolean { return G_SOURCE_CONTINUE; }, nullptr);
  // Asked once before the loop, so a condition that already holds returns without running the
  // context. Method calls to the watcher and menu signals are handled inside this loop; a
  // condition that depends on them changes only while it runs.
  bool ok = done();
  while (!ok && g_get_monotonic_time() < deadline) {
    g_main_context_iteration(nullptr, TRUE);
    ok = done();
  }
  g_source_remove(tick);
  return ok;
}

// Opens a new connection on every call rather than the process's shared one, so the watcher and
// the client have separate names on the bus and one can be closed without the other. Returns null
// after counting a failure; the callers test for that.
GDBusConnection* connect(const char* address) {
  GError* err = nullptr;
  GDBusConnection* conn = g_dbus_connection_new_for_address_sync(
      address,
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, &err);
  if (!conn) {
    fail(std::string("cannot connect to the test bus: ") + err->message);
    g_error_free(err);
  }
  return conn;
}

// A watcher on a connection of its own: closing the connection is the watcher going away.
struct Watcher {
  // Null when the connection failed; main then gives up before any scenario starts.
  GDBusConnection* conn = nullptr;
  // The service names passed to RegisterStatusNotifierItem, in order of arrival. The scenarios
  // wait for this to be non-empty and use an entry as the item's bus name.
  std::vector<std::string> registrations;
};

// Puts the watcher object on a new connection and then asks for the name. The caller owns the
// result and ends it with StopWatcher. The interface description and the function table are static
// because the full scenario starts a second watcher, which uses the same ones.
Watcher* StartWatcher(const char* address) {
  static GDBusNodeInfo* info = g_dbus_node_info_new_for_xml(
      "<node><interface name='org.kde.StatusNotifierWatcher'>"
      "<method name='RegisterStatusNotifierItem'><arg name='service' type='s' direction='in'/></method>"
      "<property name='IsStatusNotifierHostRegistered' type='b' access='read'/>"
      "<property name='ProtocolVersion' type='i' access='read'/>"
      "</interface></node>",
      nullptr);
  static const GDBusInterfaceVTable vtable = {
      [](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant* params,
         GDBusMethodInvocation* invocation, gpointer self) {
        // Borrowed from `params` through "&s"; emplace_back makes the string that outlives the
        // call.
        const char* service;
        g_variant_get(params, "(&s)", &service);
        static_cast<Watcher*>(self)->registrations.emplace_back(service);
        g_dbus_method_invocation_return_value(invocation, nullptr);
      },
      [](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* name, GError**,
         gpointer) -> GVariant* {
        // The interface declares two properties, so whatever is not ProtocolVersion is
        // IsStatusNotifierHostRegistered, which is true.
        return std::string(name) == "ProtocolVersion" ? g_variant_new_int32(0) : g_variant_new_boolean(TRUE);
      },
      nullptr,
      {}};
  auto* w = new Watcher;
  w->conn = connect(address);
  if (!w->conn) return w;
  // The object is registered before the name is requested, so a program that reacts to the name's
  // new owner finds the object already there. `w` is handed over without a free function:
  // StopWatcher deletes it.
  g_dbus_connection_register_object(w->conn, "/StatusNotifierWatcher", info->interfaces[0], &vtable, w, nullptr,
                                    nullptr);
  GVariant* reply = g_dbus_connection_call_sync(
      w->conn, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
      g_variant_new("(su)", "org.kde.StatusNotifierWatcher", 4u), G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, 5000,
      nullptr, nullptr);
  // Stays 0 when the request itself fails, so a failed call and a refused name both end in the
  // same failure below.
  guint32 result = 0;
  if (reply) {
    g_variant_get(reply, "(u)", &result);
    g_variant_unref(reply);
  }
  check(result == 1, "the watcher name could not be owned");
  return w;
}

// Closes the connection before deleting the watcher, since the object registered on that
// connection carries the watcher as its user data. The bus gives up the watcher name together with
// the connection.
void StopWatcher(Watcher* w) {
  if (w->conn) {
    g_dbus_connection_close_sync(w->conn, nullptr, nullptr);
    g_object_unref(w->conn);
  }
  delete w;
}

// The test's client connection, and the item it talks to.
GDBusConnection* client = nullptr;
// The item's bus name as it registered with the watcher. A scenario has to set it before it uses
// call, click, ItemOnBus or SubscribeMenuSignals, which all address it.
std::string item;

// Calls a method of the item and waits up to five seconds for the answer. The caller unrefs the
// reply. Null means failure, already counted here, so a poll that meets one failed call ends in
// exit status 1 even if a later try succeeds. Calls that may rightly fail, such as those around
// quitting, do not go through here.
GVariant* call(const char* path, const char* iface, const char* method, GVariant* args, const char* replyType) {
  GError* err = nullptr;
  GVariant* reply = g_dbus_connection_call_sync(client, item.c_str(), path, iface, method, args,
                                                replyType ? G_VARIANT_TYPE(replyType) : nullptr,
                                                G_DBUS_CALL_FLAGS_NO_AUTO_START, 5000, nullptr, &err);
  if (!reply) {
    fail(std::string(method) + " failed: " + err->message);
    g_error_free(err);
  }
  return reply;
}

// A missing key and a value that is not a string both read as empty. The result is a copy, so it
// stays valid after the dictionary is released.
std::string LookupString(GVariant* dict, const char* key) {
  const char* s = nullptr;
  return g_variant_lookup(dict, key, "&s", &s) ? s : "";
}

// One visible row of the menu, reduced to the id that a click needs and a text that can be
// compared. A radio item's text ends in "(*)" or "( )".
struct MenuItem {
  gint32 id;
  std::string text;  // label, "[x]"/"[ ]" after a check box, "-" for a separator
};

// The children of menu node `parent` (the root, or a submenu).
std::vector<MenuItem> MenuItems(gint32 parent = 0) {
  std::vector<MenuItem> out;
  // Depth -1 asks for the whole tree below `parent`, and the null string array becomes an empty
  // list of property names, which in this protocol asks for all of them. Only the direct children
  // are read below.
  GVariant* reply = call("/MenuBar", "com.canonical.dbusmenu", "GetLayout",
                         g_variant_new("(iias)", parent, -1, nullptr), "(u(ia{sv}av))");
  if (!reply) return out;
  GVariant *props, *children;
  gint32 root;
  // The "@" forms hand out new references to the properties and the children, which is why both
  // are released at the end beside the reply. The layout's revision number is skipped.
  g_variant_get(reply, "(u(i@a{sv}@av))", nullptr, &root, &props, &children);
  check(LookupString(props, "children-display") == "submenu", "the root does not say it has a submenu");
  GVariantIter it;
  GVariant* child;
  g_variant_iter_init(&it, children);
  while (g_variant_iter_next(&it, "v", &child)) {
    MenuItem m;
    GVariant *p, *grandchildren;
    g_variant_get(child, "(i@a{sv}@av)", &m.id, &p, &grandchildren);
    // The property is optional: an item that does not mention it counts as visible.
    gboolean visible = TRUE;
    if (g_variant_lookup(p, "visible", "b", &visible) && !visible) {  // a host leaves it out
      g_variant_unref(p);
      g_variant_unref(grandchildren);
      g_variant_unref(child);
      continue;
    }
    if (LookupString(p, "type") == "separator") {
      m.text = "-";
    } else {
      m.text = LookupString(p, "label");
      // A toggle state that is absent, or anything other than 1, gives the empty mark. "Start on
      // boot" with state 1 becomes "Start on boot [x]", with state 0 "Start on boot [ ]".
      gint32 state = -1;
      if (LookupString(p, "toggle-type") == "checkmark")
        m.text += g_variant_lookup(p, "toggle-state", "i", &state) && state == 1 ? " [x]" : " [ ]";
      if (LookupString(p, "toggle-type") == "radio")
        m.text += g_variant_lookup(p, "toggle-state", "i", &state) && state == 1 ? " (*)" : " ( )";
    }
    out.push_back(m);
    g_variant_unref(p);
    g_variant_unref(grandchildren);
    g_variant_unref(child);
  }
  g_variant_unref(props);
  g_variant_unref(children);
  g_variant_unref(reply);
  return out;
}

// One line for comparisons and failure messages, such as "Status: stopped | Clients: 0 | -".
std::string joined(const std::vector<MenuItem>& items) {
  std::string out;
  for (const MenuItem& m : items) out += (out.empty() ? "" : " | ") + m.text;
  return out;
}

// The whole text has to match, mark included, so "Start on boot [ ]" is no longer found once the
// box is checked. Returns -1 when nothing matches, so callers test for 0 or more; of two equal
// texts the first wins.
gint32 IdOf(const std::vector<MenuItem>& items, const std::string& text) {
  for (const MenuItem& m : items)
    if (m.text == text) return m.id;
  return -1;
}

// Separators count towards the twelve rows and hidden items do not, as MenuItems leaves those out.
// A menu with extra rows, such as a phone waiting for an answer, does not pass; the approve
// scenario therefore waits for a label instead.
bool FirstStatusPassShown(const std::vector<MenuItem>& items) {
  return items.size() == 12 && items[0].text.rfind("Status: ", 0) == 0 && items[0].text != "Status: starting";
}

// A click whose answer is not checked: a repeated "Quit Orvane" may find the item gone.
void click(gint32 id) {
  // Sent without a callback, so an error reply is dropped and counts no failure. Whether the click
  // worked is for ClickUntil to find out from its effect.
  g_dbus_connection_call(client, item.c_str(), "/MenuBar", "com.canonical.dbusmenu", "Event",
                         g_variant_new("(isvu)", id, "clicked", g_variant_new_int32(0), 0u), nullptr,
                         G_DBUS_CALL_FLAGS_NO_AUTO_START, 5000, nullptr, nullptr, nullptr);
}

// Asks the bus rather than the item, so it can still answer once the item has gone.
bool ItemOnBus() {
  GVariant* reply = g_dbus_connection_call_sync(client, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                "org.freedesktop.DBus", "NameHasOwner", g_variant_new("(s)", item.c_str()),
                                                G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
  // Starts as true so that a failed question is not taken for the item having left the bus.
  gboolean has = TRUE;
  if (reply) {
    g_variant_get(reply, "(b)", &has);
    g_variant_unref(reply);
  }
  return has;
}

// Reads the item's properties over and over until they include an icon, then checks that last
// reply in full.
void CheckItemProperties() {
  GVariant* all = nullptr;
  // The icon and tooltip come with the controller's start, just after the registration.
  waitUntil(
      [&] {
        // `all` keeps the newest reply for the checks after the wait, so the one before it is
        // released first.
        if (all) g_variant_unref(all);
        all = call("/StatusNotifierItem", "org.freedesktop.DBus.Properties", "GetAll",
                   g_variant_new("(s)", "org.kde.StatusNotifierItem"), "(a{sv})");
        // Returning true ends the wait early: the failure is already counted, and asking on for
        // twenty seconds would only repeat it.
        if (!all) return true;
        GVariant* props = g_variant_get_child_value(all, 0);
        GVariant* pixmaps = g_variant_lookup_value(props, "IconPixmap", nullptr);
        g_variant_unref(props);
        bool set = pixmaps && g_variant_n_children(pixmaps) > 0;
        if (pixmaps) g_variant_unref(pixmaps);
        return set;
      },
      20);
  // Null only after a failed call. When the time ran out without an icon, the last reply is still
  // here and the size check below reports the empty list.
  if (!all) return;
  GVariant* props = g_variant_get_child_value(all, 0);
  check(LookupString(props, "Category") == "ApplicationStatus", "Category is '" + LookupString(props, "Category") + "'");
  check(LookupString(props, "Status") == "Active", "Status is '" + LookupString(props, "Status") + "'");
  check(LookupString(props, "Title") == "Orvane Server", "Title is '" + LookupString(props, "Title") + "'");
  check(!LookupString(props, "Id").empty(), "no Id");
  gboolean isMenu = FALSE;
  check(g_variant_lookup(props, "ItemIsMenu", "b", &isMenu) && isMenu, "ItemIsMenu is not true");
  // Borrowed from `props`, as are the tooltip strings; `props` is therefore released only at the
  // end.
  const char* menu = "";
  g_variant_lookup(props, "Menu", "&o", &menu);
  check(std::string(menu) == "/MenuBar", std::string("Menu is '") + menu + "'");

  const char *tipIcon = "", *tipTitle = "", *tipText = "";
  check(g_variant_lookup(props, "ToolTip", "(&sa(iiay)&s&s)", &tipIcon, nullptr, &tipTitle, &tipText) &&
            std::string(tipTitle) == "Orvane Server",
        std::string("ToolTip title is '") + tipTitle + "'");

  // One image per size of the ICO file's bitmaps, ARGB with the corners transparent and the
  // middle opaque.
  GVariant* pixmaps = g_variant_lookup_value(props, "IconPixmap", G_VARIANT_TYPE("a(iiay)"));
  std::string sizes;
  if (pixmaps) {
    GVariantIter it;
    gint32 w, h;
    GVariant* bytes;
    g_variant_iter_init(&it, pixmaps);
    while (g_variant_iter_next(&it, "(ii@ay)", &w, &h, &bytes)) {
      sizes += (sizes.empty() ? "" : " ") + std::to_string(w) + "x" + std::to_string(h);
      gsize n = 0;
      auto* px = static_cast<const guint8*>(g_variant_get_fixed_array(bytes, &n, 1));
      // Four bytes a pixel: a 16x16 image must have 1024. The length is checked before any pixel
      // is read, so the offsets below lie inside the data.
      if (n != static_cast<gsize>(w) * h * 4) {
        fail("icon " + std::to_string(w) + " has " + std::to_string(n) + " bytes");
      } else {
        check(px[0] == 0, "icon " + std::to_string(w) + ": the corner is not transparent");
        // The byte offset of the centre pixel, whose first byte is its alpha. For 16x16 that is (8
        // * 16 + 8) * 4 = 544.
        size_t middle = (static_cast<size_t>(h / 2) * w + w / 2) * 4;
        check(px[middle] == 0xff, "icon " + std::to_string(w) + ": the middle is not opaque");
      }
      g_variant_unref(bytes);
    }
    g_variant_unref(pixmaps);
  }
  // The sizes are joined in the order the item sends them, so this checks their order as well as
  // their presence.
  check(sizes == "16x16 24x24 32x32 48x48 64x64 128x128", "icon sizes are '" + sizes + "'");
  g_variant_unref(props);
  g_variant_unref(all);
}

// Toggle states reported by ItemsPropertiesUpdated.
std::vector<std::pair<gint32, gint32>> toggles;

// `item` must be set by now, since the subscription is bound to that sender. The handler runs
// while waitUntil turns the main context, and it adds to `toggles` without clearing it, so a
// waiting condition searches the whole list.
void SubscribeMenuSignals() {
  g_dbus_connection_signal_subscribe(
      client, item.c_str(), "com.canonical.dbusmenu", nullptr, "/MenuBar", nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
      [](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* signal, GVariant* params, gpointer) {
        if (std::string(signal) != "ItemsPropertiesUpdated") return;
        GVariantIter* updated;
        // The second array, of removed properties, is skipped. The iterator is allocated by this
        // call and freed after the loop.
        g_variant_get(params, "(a(ia{sv})a(ias))", &updated, nullptr);
        gint32 id;
        GVariant* props;
        while (g_variant_iter_next(updated, "(i@a{sv})", &id, &props)) {
          gint32 state;
          // An update that does not touch the toggle state, such as a changed label, leaves no
          // entry.
          if (g_variant_lookup(props, "toggle-state", "i", &state)) toggles.emplace_back(id, state);
          g_variant_unref(props);
        }
        g_variant_iter_free(updated);
      },
      nullptr, nullptr);
}

// Clicks until the item reacts, `seconds` apart, at most `attempts` times: a click made
// while the program's click loop is busy with the previous one is dropped by design.
bool ClickUntil(gint32 id, const std::function<bool()>& reacted, int seconds, int attempts) {
  for (int attempt = 0; attempt < attempts; ++attempt) {
    click(id);
    if (waitUntil(reacted, seconds)) return true;
  }
  return false;
}

// Runs the steps in an order that matters: the registration gives the bus name that everything
// else addresses, and quitting comes last because it ends the item. The watcher passed in is
// deleted halfway and replaced.
int FullScenario(const char* address, Watcher* watcher) {
  if (!waitUntil([&] { return !watcher->registrations.empty(); }, 30)) {
    fail("the item never registered with the watcher");
    return 1;
  }
  item = watcher->registrations[0];
  check(item.rfind("org.kde.StatusNotifierItem-", 0) == 0, "registered as '" + item + "'");
  CheckItemProperties();

  // The controller's menu as built, after its first status pass.
  std::vector<MenuItem> items;
  // `items` keeps the last layout read. If the wait runs out, the comparison below fails and
  // prints the menu as it then stood.
  waitUntil([&] { return FirstStatusPassShown(items = MenuItems()); }, 20);
  const std::string expected =
      "Status: stopped | Clients: 0 | - | Start Server | Start on boot [ ] | Ask before a new phone connects [ ] | "
      "Forget approved phones | Laser screen | Permissions: ready | "
      "Open Settings Folder | - | Quit Orvane";
  check(joined(items) == expected, "menu is '" + joined(items) + "'");

  // A click on the check box: the controller switches start at login on, the menu tells the
  // host through ItemsPropertiesUpdated and shows the check mark.
  SubscribeMenuSignals();
  // The id is kept, because the text to search for changes with the mark while the id must not;
  // the check after the click compares the two.
  gint32 boot = IdOf(items, "Start on boot [ ]");
  bool flipped = ClickUntil(boot, [&] {
    for (auto [id, state] : toggles)
      if (id == boot && state == 1) return true;
    return false;
  }, 4, 5);  // far apart: a second click taken would switch it off again
  check(flipped, "no ItemsPropertiesUpdated with the check mark after clicking 'Start on boot'");
  items = MenuItems();
  // The signal alone does not prove the layout changed, so the menu is read afresh and must show
  // the mark on the same id.
  check(IdOf(items, "Start on boot [x]") == boot, "after the click the menu is '" + joined(items) + "'");
  GVariant* group = call("/MenuBar", "com.canonical.dbusmenu", "GetGroupProperties",
                         g_variant_new("(@ai@as)", g_variant_new_fixed_array(G_VARIANT_TYPE_INT32, &boot, 1, sizeof boot),
                                       g_variant_new_strv(nullptr, 0)),
                         "(a(ia{sv}))");
  if (group) {
    // The -1 values remain when the reply holds no item or no toggle state, and then the check
    // fails.
    gint32 id = -1, state = -1;
    GVariantIter* list;
    g_variant_get(group, "(a(ia{sv}))", &list);
    GVariant* props = nullptr;
    if (g_variant_iter_next(list, "(i@a{sv})", &id, &props)) {
      g_variant_lookup(props, "toggle-state", "i", &state);
      g_variant_unref(props);
    }
    g_variant_iter_free(list);
    check(id == boot && state == 1, "GetGroupProperties gives toggle-state " + std::to_string(state));
    g_variant_unref(group);
  }

  // The watcher goes away and another takes its place: the item registers again.
  StopWatcher(watcher);
  // The new watcher starts with an empty list, so the first entry in it can only be a registration
  // made after the restart. It must carry the same bus name as before.
  watcher = StartWatcher(address);
  check(waitUntil([&] { return !watcher->registrations.empty(); }, 20) && watcher->registrations[0] == item,
        "no fresh registration with the restarted watcher");

  // "Quit Orvane": the item leaves the bus (the script checks the exit status).
  gint32 quit = IdOf(items, "Quit Orvane");
  // The id comes from the menu read before the restart. The click is repeated a second apart, up
  // to twenty times, until the bus says the name has no owner.
  check(ClickUntil(quit, [] { return !ItemOnBus(); }, 1, 20), "the item is still on the bus after 'Quit Orvane'");
  StopWatcher(watcher);
  return failures ? 1 : 0;
}

// A notification server: remembers each notification's body and id, so the scenario can
// answer one with an action.
struct Notifications {
  // The test's client connection, shared with the menu calls and not owned by this struct. The
  // answer must leave from the connection that asked for the notification name.
  GDBusConnection* conn = nullptr;
  std::vector<std::pair<guint32, std::string>> shown;  // id, body
};

// Serves as much of the notification interface as the scenario needs: Notify is recorded and
// answered with an id, and CloseNotification gets an empty answer without changing the record.
Notifications* StartNotifications(GDBusConnection* conn) {
  static GDBusNodeInfo* info = g_dbus_node_info_new_for_xml(
      "<node><interface name='org.freedesktop.Notifications'>"
      "<method name='Notify'><arg type='s' direction='in'/><arg type='u' direction='in'/>"
      "<arg type='s' direction='in'/><arg type='s' direction='in'/><arg type='s' direction='in'/>"
      "<arg type='as' direction='in'/><arg type='a{sv}' direction='in'/><arg type='i' direction='in'/>"
      "<arg type='u' direction='out'/></method>"
      "<method name='CloseNotification'><arg type='u' direction='in'/></method>"
      "<signal name='ActionInvoked'><arg type='u'/><arg type='s'/></signal>"
      "</interface></node>",
      nullptr);
  static const GDBusInterfaceVTable vtable = {
      [](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method, GVariant* params,
         GDBusMethodInvocation* invocation, gpointer self) {
        auto* n = static_cast<Notifications*>(self);
        if (std::string(method) != "Notify") {
          g_dbus_method_invocation_return_value(invocation, nullptr);
          return;
        }
        const char* body = nullptr;
        GVariantIter* actions = nullptr;
        // `body` points into `params` and is copied when it is stored; the action iterator is
        // allocated here and freed below.
        g_variant_get(params, "(&su&s&s&sasa{sv}i)", nullptr, nullptr, nullptr, nullptr, &body, &actions, nullptr,
                      nullptr);
        std::string joinedActions;
        const char* a;
        while (g_variant_iter_next(actions, "&s", &a)) joinedActions += std::string(a) + ",";
        g_variant_iter_free(actions);
        // Actions arrive as key and label in turn. The key "deny" is what the scenario later sends
        // back, so the exact list is checked for each notification.
        check(joinedActions == "allow,Allow,deny,Deny,", "notification actions '" + joinedActions + "'");
        // Ids start at 1: the first notification finds an empty list and gets 0 + 1.
        // ApproveScenario relies on this, as it uses 0 for "not seen yet".
        const guint32 id = static_cast<guint32>(n->shown.size() + 1);
        n->shown.emplace_back(id, body);
        g_dbus_method_invocation_return_value(invocation, g_variant_new("(u)", id));
      },
      nullptr, nullptr, {}};
  auto* n = new Notifications;
  n->conn = conn;
  g_dbus_connection_register_object(conn, "/org/freedesktop/Notifications", info->interfaces[0], &vtable, n, nullptr,
                                    nullptr);
  GVariant* reply = g_dbus_connection_call_sync(
      conn, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
      g_variant_new("(su)", "org.freedesktop.Notifications", 4u), G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, 5000,
      nullptr, nullptr);
  if (reply) g_variant_unref(reply);
  return n;
}

// Answers one phone through the menu and the other through a notification, so both ways of
// deciding are exercised in a single run.
int ApproveScenario(Watcher* watcher, Notifications* notifications) {
  if (!waitUntil([&] { return !watcher->registrations.empty(); }, 30)) {
    fail("the item never registered with the watcher");
    return 1;
  }
  item = watcher->registrations[0];
  std::vector<MenuItem> items;
  const bool offered = waitUntil([&] { return IdOf(items = MenuItems(), "Allow 169.254.77.7") >= 0; }, 30);
  check(offered, "no 'Allow 169.254.77.7' item: the menu is '" + joined(items) + "'");
  // Without the item there is no id to click, so the scenario ends here.
  if (!offered) return 1;
  check(IdOf(items, "Deny 169.254.77.7") >= 0, "no 'Deny 169.254.77.7' beside it");
  const gint32 allow = IdOf(items, "Allow 169.254.77.7");
  // The click has worked when a freshly read menu no longer offers the phone. A failed read also
  // gives an empty menu, but `call` has then counted a failure, so it cannot pass for success.
  check(ClickUntil(allow, [] { return IdOf(MenuItems(), "Allow 169.254.77.7") < 0; }, 2, 5),
        "'Allow 169.254.77.7' still shown after the click");
  std::printf("allowed\n");
  std::fflush(stdout);

  const std::string question = "Allow the phone at 169.254.77.8 to control this computer?";
  guint32 id = 0;
  check(waitUntil([&] {
          // Runs through the whole list, so if the question was asked more than once the newest
          // notification gets the answer.
          for (auto& [i, body] : notifications->shown)
            if (body == question) id = i;
          return id != 0;
        }, 30),
        "no notification asking about 169.254.77.8");
  g_dbus_connection_emit_signal(notifications->conn, nullptr, "/org/freedesktop/Notifications",
                                "org.freedesktop.Notifications", "ActionInvoked", g_variant_new("(us)", id, "deny"),
                                nullptr);
  // Emitting only queues the signal; the flush sends it out before "denied" is printed.
  g_dbus_connection_flush_sync(notifications->conn, nullptr, nullptr);
  std::printf("denied\n");
  std::fflush(stdout);
  waitUntil([] { return false; }, 1);  // serve the menu while the program takes the answer
  StopWatcher(watcher);
  return failures ? 1 : 0;
}

// Waits for the item, then picks the "Laser screen" entry starting with `label`.
int PickScenario(Watcher* watcher, const std::string& label) {
  if (!waitUntil([&] { return !watcher->registrations.empty(); }, 30)) {
    fail("the item never registered with the watcher");
    return 1;
  }
  // The newest registration, in case the item registered more than once.
  item = watcher->registrations.back();
  std::vector<MenuItem> items;
  waitUntil([&] { return FirstStatusPassShown(items = MenuItems()); }, 20);
  const gint32 submenu = IdOf(items, "Laser screen");
  if (submenu < 0) {
    fail("no 'Laser screen' in '" + joined(items) + "'");
    return 1;
  }
  // Reads the submenu again on each call, so it sees the marks as they are now. An entry fits when
  // it starts with `label` and its last four characters are `mark`; the size test keeps the
  // subtraction from going below zero. With label "A", the text "A (*)" fits the mark " (*)".
  const auto entry = [&](const char* mark) -> gint32 {
    for (const MenuItem& m : MenuItems(submenu)) {
      if (m.text.rfind(label, 0) == 0 && m.text.size() > 4 && m.text.substr(m.text.size() - 4) == mark) return m.id;
    }
    return -1;
  };
  gint32 id = -1;
  // An unmarked match is looked for first and its id kept. If the entry is already marked, `id` is
  // -1 and the wait still ends, so the click below is skipped.
  waitUntil([&] { return (id = entry(" ( )")) >= 0 || entry(" (*)") >= 0; }, 20);
  // The mark must turn up on the id that was clicked, not merely on some entry with the same
  // beginning.
  if (id >= 0) check(ClickUntil(id, [&] { return entry(" (*)") == id; }, 2, 5), "the pick was not marked");
  check(entry(" (*)") >= 0, "no entry '" + label + "' marked in '" + joined(MenuItems(submenu)) + "'");
  std::printf("%s\n", joined(MenuItems(submenu)).c_str());
  std::fflush(stdout);
  StopWatcher(watcher);
  return failures ? 1 : 0;
}

// Creates the file, or empties one that is there; its existence is the message.
bool touch(const char* path) {
  FILE* f = std::fopen(path, "w");
  if (!f) return false;
  std::fclose(f);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: %s full|watch|approve|pick=LABEL BUS_ADDRESS READY_FILE\n", argv[0]);
    return 2;
  }
  std::string mode = argv[1];
  const char* address = argv[2];
  if (mode == "full") {
    Watcher* watcher = StartWatcher(address);
    client = connect(address);
    // The file comes last, after both connections are up, so whoever waits for it can start the
    // program knowing that the watcher is in place.
    if (!watcher->conn || !client || !touch(argv[3])) return 1;
    return FullScenario(address, watcher);
  }

  if (mode.rfind("pick=", 0) == 0) {
    Watcher* watcher = StartWatcher(address);
    client = connect(address);
    if (!watcher->conn || !client || !touch(argv[3])) return 1;
    return PickScenario(watcher, mode.substr(5));
  }

  if (mode == "approve") {
    Watcher* watcher = StartWatcher(address);
    client = connect(address);
    if (!watcher->conn || !client) return 1;
    // Set up before the ready file is created, so the program's first notification already finds a
    // server. It shares the client connection.
    Notifications* notifications = StartNotifications(client);
    if (!touch(argv[3])) return 1;
    return ApproveScenario(watcher, notifications);
  }

  Watcher* watcher = StartWatcher(address);
  client = connect(address);
  if (!watcher->conn || !client || !touch(argv[3])) return 1;
  bool stop = false;
  // GLib runs this from the main context and not inside the signal handler itself, so setting a
  // plain bool is enough. It takes effect only while waitUntil is running.
  g_unix_signal_add(SIGTERM, [](gpointer stop) -> gboolean {
    *static_cast<bool*>(stop) = true;
    return G_SOURCE_REMOVE;
  }, &stop);
  // Running out of time here counts no failure by itself: "menu ready" is simply not printed, and
  // the watcher goes on serving.
  if (waitUntil([&] { return !watcher->registrations.empty(); }, 30)) {
    item = watcher->registrations[0];
    if (waitUntil([] { return FirstStatusPassShown(MenuItems()); }, 20)) {
      std::printf("menu ready\n");
      std::fflush(stdout);
    }
  }
  // The earlier waits do not look at `stop`. A SIGTERM handled during them is noticed here at
  // once, because waitUntil asks its condition before it waits.
  waitUntil([&] { return stop; }, 60);
  StopWatcher(watcher);
  return failures ? 1 : 0;
}
