// The menu's methods, called by the tray host: its layout and properties, and the events
// that click an item.
#include <string>
#include <vector>

#include "app/sni/gvariant_ref.h"
#include "app/sni/sni_state.h"

namespace orvane::app {

namespace {

// The "&s" format lends pointers into the variant, so the strings are copied to outlive it.
std::vector<std::string> StringList(GVariant* as) {
  std::vector<std::string> out;
  GVariantIter it;
  const char* s;
  g_variant_iter_init(&it, as);
  while (g_variant_iter_next(&it, "&s", &s)) out.emplace_back(s);
  return out;
}

}  // namespace

void SniTray::State::Click(ItemId id) {
  std::function<void(ItemId)> handler;
  {
    std::lock_guard lock(mu);
    const MenuEntry* e = menu.Find(id);
    if (!e || e->kind == MenuEntry::Separator || e->kind == MenuEntry::Submenu) return;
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
    // Held until the reply is built, so that the revision and the layout describe the same state
    // of the menu.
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
        // Ids without properties to give are left out of the reply and do not fail the call.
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
      // Asks for the one property only. A missing item and a missing property both end in the same
      // error below.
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
    // The event's data and timestamp are skipped by passing null. The event string points into
    // params, which stays alive as long as the invocation's parameters do.
    g_variant_get(params, "(i&svu)", &id, &event, nullptr, nullptr);
    bool known;
    {
      std::lock_guard lock(mu);
      // Id 0 is the menu's root, accepted although it is not looked up as an entry.
      known = id == 0 || menu.Find(id);
    }
    if (!known)
      return g_dbus_method_invocation_return_error(invocation, G_DBUS_ERROR, G_DBUS_ERROR_INVALID_ARGS,
                                                   "no menu item %d", id);
    // Answer first: the click handler may take a moment, the host should not wait for it.
    g_dbus_method_invocation_return_value(invocation, nullptr);
    // Other events, such as "hovered", are acknowledged and have no effect.
    if (std::string(event) == "clicked") Click(id);
    return;
  }
  if (m == "EventGroup") {
    GVariantIter* events;
    g_variant_get(params, "(a(isvu))", &events);
    // Clicks are gathered first and run after the reply, so the host does not wait for the
    // handlers. With 3 in the menu and 99 not, clicks on both give the reply [99] and then
    // Click(3).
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
    // g_variant_get allocated this iterator for the array format, so it has to be freed here.
    g_variant_iter_free(events);
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(ai)", &errors));
    for (ItemId c : clicked) Click(c);
    return;
  }
  // False tells the host that its layout needs no refresh before the menu opens; Flush announces
  // changes by signals.
  if (m == "AboutToShow") return g_dbus_method_invocation_return_value(invocation, g_variant_new("(b)", FALSE));
  // Null stands for an empty array in both places: no menus to update and no unknown ids.
  if (m == "AboutToShowGroup")
    return g_dbus_method_invocation_return_value(invocation, g_variant_new("(aiai)", nullptr, nullptr));
  g_dbus_method_invocation_return_error(invocation, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_METHOD, "no method %s", method);
}

}  // namespace orvane::app
