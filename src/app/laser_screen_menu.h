#pragma once
// The tray's "Laser screen" submenu: "Automatic (NAME)" and one radio item per monitor (its
// name, size and position), following the monitors as they come and go. A pick is carried
// out at once and remembered by the monitor's id.
#include <mutex>
#include <string>
#include <vector>

#include "app/services.h"
#include "app/tray_facility.h"

namespace orvane::app {

class LaserScreenMenu {
 public:
  // Radio items for at most this many monitors.
  static constexpr size_t kMaxMonitors = 8;

  LaserScreenMenu(TrayFacility& tray, LaserScreens& screens) : tray_(tray), screens_(screens) {}
  // Stops following the monitors.
  ~LaserScreenMenu();
  LaserScreenMenu(const LaserScreenMenu&) = delete;
  LaserScreenMenu& operator=(const LaserScreenMenu&) = delete;

  // Appends the submenu to the menu, hands the remembered choice to the overlay (a damaged
  // file is logged, then replaced by Automatic) and follows the monitors from then on.
  void Build();
  // The submenu's items, for the click loop.
  std::vector<ItemId> Items() const;
  // True if `item` is one of the submenu's; then the pick is carried out and saved.
  bool Click(ItemId item);

  // "Automatic (NAME)", and "NAME (WxH at X,Y)" for a monitor.
  static std::string AutomaticTitle(const laser::ScreenState& state);
  static std::string MonitorTitle(const laser::Monitor& monitor);

 private:
  void Show(const laser::ScreenState& state);
  // Under mu_: titles, visibility and the mark from state_ and chosen_.
  void Refresh();

  TrayFacility& tray_;
  LaserScreens& screens_;
  ItemId automatic_ = 0;
  std::vector<ItemId> slots_;
  std::mutex mu_;  // guards the two below: the overlay's watcher and the click loop
  laser::ScreenState state_;
  std::string chosen_;
  bool watching_ = false;
};

}  // namespace orvane::app
