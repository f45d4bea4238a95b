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

  // Carries out one command; an unknown kind is ignored.
  void serve(const command& cmd);

  // Creates the hidden, centred window unless it exists.
  void laserInitWindow();
  void laserShow();
  void laserHide();
  void laserCalibrate();
  void laserMove(double pitch, double yaw);
  // Places the window from the offsets (its centre kept dotMargin inside the screen).
  void positionLaserWindow(uint32_t flags);
  void updateScreenSize();
  // The display's resolution changed: keep the offsets, clamp to the new screen, show.
  void displayChanged();

  bool hasWindow() const { return hasWindow_; }
  int32_t laserX() const { return laserX_; }
  int32_t laserY() const { return laserY_; }
  int32_t screenW() const { return screenW_; }
  int32_t screenH() const { return screenH_; }

 private:
  void placeAndPaint();

  OverlayWindow& window_;
  bool hasWindow_ = false;  // the native window exists; never reset once set
  int32_t laserX_ = 0;      // dot centre from the screen centre, positive to the right
  int32_t laserY_ = 0;      // positive downwards
  int32_t screenW_ = 0;
  int32_t screenH_ = 0;
};

}  // namespace orvane::laser
