#include "laser/overlay.h"

#include "laser/placement.h"

namespace orvane::laser {

void Overlay::serve(const command& cmd) {
  if (cmd.kind == "show") {
    laserShow();
  } else if (cmd.kind == "hide") {
    laserHide();
  } else if (cmd.kind == "move") {
    laserMove(cmd.pitch, cmd.yaw);
  } else if (cmd.kind == "calibrate") {
    laserCalibrate();
  }
}

void Overlay::updateScreenSize() {
  const ScreenSize size = window_.PrimaryScreenSize();
  screenW_ = size.width;
  screenH_ = size.height;
}

void Overlay::laserInitWindow() {
  if (hasWindow_) return;
  updateScreenSize();
  hasWindow_ = window_.Create(screenW_ / 2 - dotMargin, screenH_ / 2 - dotMargin,
                              [this] { displayChanged(); });
}

void Overlay::positionLaserWindow(uint32_t flags) {
  if (!hasWindow_) return;
  // screenW / 2 + laserX cannot overflow: |laserX| <= screenW / 2.
  const int32_t centerX = clampInt(screenW_ / 2 + laserX_, dotMargin, screenW_ - dotMargin);
  const int32_t centerY = clampInt(screenH_ / 2 + laserY_, dotMargin, screenH_ - dotMargin);
  window_.Place(centerX - dotMargin, centerY - dotMargin, flags | placeNoActivate);
}

void Overlay::placeAndPaint() {
  positionLaserWindow(placeShowWindow);
  window_.Repaint();
}

void Overlay::laserShow() {
  laserInitWindow();  // also the retry after a failed creation
  if (!hasWindow_) return;
  placeAndPaint();
}

void Overlay::laserHide() {
  if (hasWindow_) window_.Hide();
}

void Overlay::laserCalibrate() {
  laserX_ = 0;
  laserY_ = 0;
  if (hasWindow_) placeAndPaint();
}

void Overlay::laserMove(double pitch, double yaw) {
  const int32_t dx = scaledDelta(pitch);
  const int32_t dy = scaledDelta(yaw);
  laserX_ = movedOffset(laserX_, dx, screenW_ / 2);
  laserY_ = movedOffset(laserY_, -int64_t{dy}, screenH_ / 2);  // yaw up moves the dot up
  if (hasWindow_) positionLaserWindow(placeNoSize | placeShowWindow);
}

void Overlay::displayChanged() {
  updateScreenSize();
  positionLaserWindow(placeShowWindow);
}

}  // namespace orvane::laser
