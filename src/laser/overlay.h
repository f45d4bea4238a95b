#pragma once
// The overlay's state and the meaning of each command: the monitor the dot is on, the dot's
// offsets from that monitor's centre, and where the window goes. Runs on the overlay thread
// only, so nothing here is locked.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "laser/command.h"
#include "laser/monitor.h"
#include "laser/overlay_window.h"

namespace orvane::laser {

class Overlay {
 public:
  using ScreensChanged = std::function<void(const ScreenState&)>;

  // `onScreens` (may be empty) hears every change of the monitors or of the choice.
  explicit Overlay(OverlayWindow& window, ScreensChanged onScreens = {})
      : window_(window), onScreens_(std::move(onScreens)) {}
  Overlay(const Overlay&) = delete;
  Overlay& operator=(const Overlay&) = delete;

  // Carries out one command.
  void Serve(const Command& command);

  // Creates the hidden window, centred on its monitor, unless it exists.
  void InitWindow();
  void ShowDot();
  void HideDot();
  void Recentre();
  void MoveDot(double pitch, double yaw);
  // The person picked a monitor (empty: Automatic): a shown dot goes to its centre.
  void Choose(const std::string& id);
  // Places the window from the offsets (its centre kept kDotMargin inside the monitor).
  void PlaceWindow(uint32_t flags);
  // Reads the monitors again and picks the dot's: on another monitor than before the dot
  // starts from its centre; on the same one it keeps its offsets.
  void UpdateMonitors();
  // The monitors may have changed: read them, clamp to the dot's monitor, show.
  void DisplayChanged();

  bool HasWindow() const { return hasWindow_; }
  int32_t DotX() const { return dotX_; }
  int32_t DotY() const { return dotY_; }
  int32_t ScreenWidth() const { return area_.width; }
  int32_t ScreenHeight() const { return area_.height; }
  // The dot's monitor's rectangle.
  const Rect& Area() const { return area_; }
  const ScreenState& Screens() const { return state_; }

 private:
  void PlaceAndPaint();

  OverlayWindow& window_;
  ScreensChanged onScreens_;
  bool hasWindow_ = false;  // the native window exists; never reset once set
  bool visible_ = false;    // the window was shown and not hidden since
  int32_t dotX_ = 0;        // dot centre from the monitor's centre, positive to the right
  int32_t dotY_ = 0;        // positive downwards
  Rect area_;               // the dot's monitor
  std::string areaId_;      // its id
  ScreenState state_;
  bool reported_ = false;   // onScreens_ has heard state_
};

}  // namespace orvane::laser
