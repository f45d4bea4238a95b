/*
 * Turns each queued command into changes of the dot's offsets and calls on the window. The offsets
 * are kept apart from the window, so they survive hiding and a failed creation. Every placement is
 * worked out afresh from the offsets and the last screen size read.
 */
#include "laser/overlay.h"

#include "laser/placement.h"

namespace orvane::laser {

void Overlay::Serve(const Command& command) {
  struct Visitor {
    Overlay& o;
    void operator()(Show) const { o.ShowDot(); }
    void operator()(Hide) const { o.HideDot(); }
    void operator()(Calibrate) const { o.Recentre(); }
    void operator()(const Move& m) const { o.MoveDot(m.pitch, m.yaw); }
  };
  std::visit(Visitor{*this}, command);
}

void Overlay::UpdateScreenSize() {
  const ScreenSize size = window_.PrimaryScreenSize();
  screenW_ = size.width;
  screenH_ = size.height;
}

void Overlay::InitWindow() {
  if (hasWindow_) return;
  // The size must be read first, as the starting position is derived from it.
  UpdateScreenSize();
  hasWindow_ = window_.Create(screenW_ / 2 - kDotMargin, screenH_ / 2 - kDotMargin,
                              [this] { DisplayChanged(); });
}

void Overlay::PlaceWindow(uint32_t flags) {
  if (!hasWindow_) return;
  // screenW / 2 + dotX cannot overflow: |dotX| <= screenW / 2.
  const int32_t centerX = ClampInt(screenW_ / 2 + dotX_, kDotMargin, screenW_ - kDotMargin);
  // With screenH_ 1080 and dotY_ 540 the sum is 1080, held to 1080 - kDotMargin; dotY_ itself
  // stays 540.
  const int32_t centerY = ClampInt(screenH_ / 2 + dotY_, kDotMargin, screenH_ - kDotMargin);
  window_.Place(centerX - kDotMargin, centerY - kDotMargin, flags | kPlaceNoActivate);
}

void Overlay::PlaceAndPaint() {
  PlaceWindow(kPlaceShowWindow);
  window_.Repaint();
}

void Overlay::ShowDot() {
  InitWindow();  // also the retry after a failed creation
  if (!hasWindow_) return;
  PlaceAndPaint();
}

void Overlay::HideDot() {
  if (hasWindow_) window_.Hide();
}

// The offsets are cleared even without a window, so a later Show starts at the centre.
void Overlay::Recentre() {
  dotX_ = 0;
  dotY_ = 0;
  if (hasWindow_) PlaceAndPaint();
}

void Overlay::MoveDot(double pitch, double yaw) {
  const int32_t dx = ScaledDelta(pitch);
  const int32_t dy = ScaledDelta(yaw);
  dotX_ = MovedOffset(dotX_, dx, screenW_ / 2);
  // Widened before negating, because the lowest int32_t has no positive counterpart.
  dotY_ = MovedOffset(dotY_, -int64_t{dy}, screenH_ / 2);  // yaw up moves the dot up
  if (hasWindow_) PlaceWindow(kPlaceNoSize | kPlaceShowWindow);
}

void Overlay::DisplayChanged() {
  UpdateScreenSize();
  PlaceWindow(kPlaceShowWindow);
}

}  // namespace orvane::laser
