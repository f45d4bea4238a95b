#pragma once
// The overlay's state and the meaning of each command: the dot's offsets from the centre of
// the primary screen, the screen size, and where the window goes. Runs on the overlay
// thread only, so nothing here is locked.
#include <cstdint>

#include "laser/command.h"
#include "laser/overlay_window.h"

namespace orvane::laser {

class Overlay {
 public:
  explicit Overlay(OverlayWindow& window) : window_(window) {}
  Overlay(const Overlay&) = delete;
  Overlay& operator=(const Overlay&) = delete;

  // Carries out one command.
  void Serve(const Command& command);

  // Creates the hidden, centred window unless it exists.
  void InitWindow();
  void ShowDot();
  void HideDot();
  void Recentre();
  void MoveDot(double pitch, double yaw);
  // Places the window from the offsets (its centre kept kDotMargin inside the screen).
  void PlaceWindow(uint32_t flags);
  void UpdateScreenSize();
  // The display's resolution changed: keep the offsets, clamp to the new screen, show.
  void DisplayChanged();

  bool HasWindow() const { return hasWindow_; }
  int32_t DotX() const { return dotX_; }
  int32_t DotY() const { return dotY_; }
  int32_t ScreenWidth() const { return screenW_; }
  int32_t ScreenHeight() const { return screenH_; }

 private:
  void PlaceAndPaint();

  OverlayWindow& window_;
  bool hasWindow_ = false;  // the native window exists; never reset once set
  int32_t dotX_ = 0;        // dot centre from the screen centre, positive to the right
  int32_t dotY_ = 0;        // positive downwards
  int32_t screenW_ = 0;
  int32_t screenH_ = 0;
};

}  // namespace orvane::laser
