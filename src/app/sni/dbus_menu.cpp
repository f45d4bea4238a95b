#include "app/sni/dbus_menu.h"

#include <algorithm>
#include <utility>

namespace orvane::app {

namespace {
// An empty list asks for every property, so it matches any name.
bool wanted(const std::vector<std::string>& names, const char* name) {
  return names.empty() || std::find(names.begin(), names.end(), name) != names.end();
}
}  // namespace

// For example, "a_b" becomes "a__b", which a menu shows as "a_b".
std::string MenuLabel(const std::string& title) {
  std::string out;
  for (char c : title) {
    out.push_back(c);
    if (c == '_') out.push_back('_');
  }
  return out;
}

ItemId DbusMenu::Add(MenuEntry::Kind kind, const std::string& title, bool checked, ItemId parent) {
  MenuEntry e;
  e.id = static_cast<ItemId>(entries_.size() + 1);
  const MenuEntry* p = Find(parent);
  e.parent = p != nullptr && p->kind == MenuEntry::Submenu ? parent : 0;
  e.kind = kind;
  e.title = title;
  e.checked = checked;
  entries_.push_back(e);
  ++revision_;
  return e.id;
}

const MenuEntry* DbusMenu::Find(ItemId id) const {
  // Entries are never removed, so each id from 1 to the size is valid. The returned pointer holds
  // only until the next Add, which may move the vector's storage.
  if (id < 1 || static_cast<size_t>(id) > entries_.size()) return nullptr;
  return &entries_[id - 1];
}

// as_const selects the const Find; casting const away is sound because the entry belongs to this
// non-const object.
MenuEntry* DbusMenu::FindMutable(ItemId id) { return const_cast<MenuEntry*>(std::as_const(*this).Find(id)); }

bool DbusMenu::SetTitle(ItemId id, const std::string& title) {
  MenuEntry* e = FindMutable(id);
  if (!e || e->kind == MenuEntry::Separator || e->title == title) return false;
  e->title = title;
  return true;
}

bool DbusMenu::SetChecked(ItemId id, bool checked) {
  MenuEntry* e = FindMutable(id);
  if (!e || (e->kind != MenuEntry::Checkbox && e->kind != MenuEntry::Radio) || e->checked == checked) return false;
  e->checked = checked;
  return true;
}

bool DbusMenu::SetVisible(ItemId id, bool visible) {
  MenuEntry* e = FindMutable(id);
  if (!e || e->kind == MenuEntry::Separator || e->visible == visible) return false;
  e->visible = visible;
  // Set on the first real change and never cleared: after hiding and showing again, Properties
  // still sends visible = true instead of leaving out the default.
  e->hideable = true;
  return true;
}

GVariant* DbusMenu::Properties(ItemId id, const std::vector<std::string>& names) const {
  GVariantBuilder props;
  g_variant_builder_init(&props, G_VARIANT_TYPE("a{sv}"));
  if (id == 0) {
    if (wanted(names, "children-display"))
      g_variant_builder_add(&props, "{sv}", "children-display", g_variant_new_string("submenu"));
    return g_variant_builder_end(&props);
  }
  const MenuEntry* e = Find(id);
  if (!e) {
    g_variant_builder_clear(&props);
    return nullptr;
  }
  // Defaults (enabled, visible, a standard item) are left out, as the protocol allows.
  if (e->kind == MenuEntry::Separator) {
    if (wanted(names, "type")) g_variant_builder_add(&props, "{sv}", "type", g_variant_new_string("separator"));
    return g_variant_builder_end(&props);
  }
  if (e->hideable && wanted(names, "visible"))
    g_variant_builder_add(&props, "{sv}", "visible", g_variant_new_boolean(e->visible));
  if (wanted(names, "label"))
    g_variant_builder_add(&props, "{sv}", "label", g_variant_new_string(MenuLabel(e->title).c_str()));
  if (e->kind == MenuEntry::Submenu && wanted(names, "children-display"))
    g_variant_builder_add(&props, "{sv}", "children-display", g_variant_new_string("submenu"));
  if (e->kind == MenuEntry::Checkbox || e->kind == MenuEntry::Radio) {
    if (wanted(names, "toggle-type"))
      g_variant_builder_add(&props, "{sv}", "toggle-type",
                            g_variant_new_string(e->kind == MenuEntry::Radio ? "radio" : "checkmark"));
    if (wanted(names, "toggle-state"))
      g_variant_builder_add(&props, "{sv}", "toggle-state", g_variant_new_int32(e->checked ? 1 : 0));
  }
  return g_variant_builder_end(&props);
}

GVariant* DbusMenu::Layout(ItemId parentId, int depth, const std::vector<std::string>& names) const {
  GVariant* props = Properties(parentId, names);
  if (!props) return nullptr;
  GVariantBuilder children;
  g_variant_builder_init(&children, G_VARIANT_TYPE("av"));
  // The root and submenus have children; items have none at any depth.
  const MenuEntry* self = Find(parentId);
  if ((parentId == 0 || (self != nullptr && self->kind == MenuEntry::Submenu)) && depth != 0) {
    for (const MenuEntry& e : entries_) {
      if (e.parent == parentId)
        g_variant_builder_add(&children, "v", Layout(e.id, depth < 0 ? -1 : depth - 1, names));
    }
  }
  return g_variant_new("(i@a{sv}av)", parentId, props, &children);
}

}  // namespace orvane::app
