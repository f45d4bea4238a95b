#pragma once
// The notification-area icon with its menu, as the tray controller sees it. The platform's
// facility runs its loop on the main thread; every operation here may be called from any
// thread.
#include <functional>
#include <string>

namespace orvane::app {

using ItemId = int;

class TrayFacility {
 public:
  virtual ~TrayFacility() = default;

  virtual void SetTooltip(const std::string& text) = 0;
  // The bytes of an ICO file; whether they make a usable image is the facility's concern.
  virtual void SetIcon(const std::string& icoBytes) = 0;
  // Items and separators are appended to the menu in call order.
  virtual ItemId AddItem(const std::string& title, const std::string& tooltip) = 0;
  virtual ItemId AddCheckboxItem(const std::string& title, const std::string& tooltip, bool checked) = 0;
  virtual void AddSeparator() = 0;
  // The items (and separators) added from BeginSubmenu until EndSubmenu go into a submenu
  // titled `title`, whose id BeginSubmenu returns; submenus do not nest. A facility without
  // submenus puts them in the menu itself, after a plain item with the title.
  virtual ItemId BeginSubmenu(const std::string& title) { return AddItem(title, ""); }
  virtual void EndSubmenu() {}
  // One of a group of choices, marked when checked (SetChecked); the caller keeps exactly
  // one of the group checked.
  virtual ItemId AddRadioItem(const std::string& title, const std::string& tooltip, bool checked) {
    return AddCheckboxItem(title, tooltip, checked);
  }
  virtual void SetTitle(ItemId item, const std::string& title) = 0;
  virtual void SetChecked(ItemId item, bool checked) = 0;
  // Shows or hides an item in place; items start shown.
  virtual void SetVisible(ItemId item, bool visible) = 0;
  // `handler` is called once per click on an item, on the facility's thread; it must not
  // block.
  virtual void OnClick(std::function<void(ItemId)> handler) = 0;
  // Removes the icon and ends the facility's loop. Later calls do nothing.
  virtual void Quit() = 0;
};

}  // namespace orvane::app
