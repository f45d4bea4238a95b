#pragma once
// The monitors the dot can be shown on, and which one it goes to.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace orvane::laser {

// A rectangle in the desktop's coordinates (Windows: virtual-screen pixels, the primary at
// (0,0); X11: root-window pixels).
struct Rect {
  int32_t left = 0;
  int32_t top = 0;
  int32_t width = 0;
  int32_t height = 0;
  bool operator==(const Rect&) const = default;
};

struct Monitor {
  // Survives unplugging and renumbering: Windows, the monitor's device interface path; X11,
  // the output's name and a digest of its EDID.
  std::string id;
  std::string name;  // what a person recognises it by
  Rect rect;
  bool primary = false;
  // A visible window covers the whole monitor (a slide show, a video).
  bool fullScreenWindow = false;
  bool operator==(const Monitor&) const = default;
};

// The monitor "Automatic" picks: the only one; otherwise a monitor other than the primary
// (with several, the one a full-screen window covers, else the largest, the first of equals);
// nullopt for an empty list.
std::optional<size_t> AutomaticMonitor(const std::vector<Monitor>& monitors);

// The monitor the dot goes to: the only one; otherwise the one whose id is `chosenId` if it
// is connected; otherwise the automatic one. An empty `chosenId` means Automatic.
std::optional<size_t> ChooseMonitor(const std::vector<Monitor>& monitors, const std::string& chosenId);

// What the overlay reports whenever the monitors or the choice change.
struct ScreenState {
  std::vector<Monitor> monitors;
  std::string chosenId;               // as the person chose it, "" for Automatic
  std::optional<size_t> automatic;    // index into monitors
  std::optional<size_t> current;      // where the dot goes
  bool operator==(const ScreenState&) const = default;
};

}  // namespace orvane::laser
