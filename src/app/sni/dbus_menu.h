#pragma once
// The tray menu as the desktop's menu protocol (com.canonical.dbusmenu) describes it: a
// root (id 0) whose children are the items in order, each with its properties. Not
// thread-safe: the tray facility guards it.
#include <glib.h>

#include <cstdint>
#include <string>
#include <vector>

#include "app/tray_facility.h"

namespace orvane::app {

struct MenuEntry {
  enum Kind { Plain, Checkbox, Separator, Radio, Submenu };
  ItemId id = 0;
  ItemId parent = 0;  // the root, or a Submenu entry
  Kind kind = Plain;
  std::string title;
  bool checked = false;
  bool visible = true;
  // Once hidden, an entry always states its visibility, so showing it again is announced.
  bool hideable = false;
};

class DbusMenu {
 public:
  // Appends an entry to the root's or to submenu `parent`'s children; ids count from 1 in
  // call order. Adding changes the layout revision.
  ItemId Add(MenuEntry::Kind kind, const std::string& title, bool checked, ItemId parent = 0);
  // True if the entry exists and the value changed.
  bool SetTitle(ItemId id, const std::string& title);
  bool SetChecked(ItemId id, bool checked);
  bool SetVisible(ItemId id, bool visible);

  const MenuEntry* Find(ItemId id) const;
  uint32_t Revision() const { return revision_; }

  // The node `parentId` with its children down to `depth` levels (-1: all), each with the
  // properties named (all when `names` is empty): a floating (ia{sv}av); nullptr if there
  // is no such node.
  GVariant* Layout(ItemId parentId, int depth, const std::vector<std::string>& names) const;
  // The properties of one node as a floating a{sv}; nullptr if there is no such node.
  GVariant* Properties(ItemId id, const std::vector<std::string>& names) const;

 private:
  MenuEntry* FindMutable(ItemId id);

  std::vector<MenuEntry> entries_;  // entry i has id i + 1
  uint32_t revision_ = 1;
};

// A title as a menu label: underscores start a mnemonic there, so a literal one is doubled.
std::string MenuLabel(const std::string& title);

}  // namespace orvane::app
