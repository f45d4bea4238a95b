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

void Overlay::UpdateMonitors() {
  ScreenState now;
  now.monitors = window_.Monitors();
  now.chosenId = state_.chosenId;
  now.automatic = AutomaticMonitor(now.monitors);
  now.current = ChooseMonitor(now.monitors, now.chosenId);
  if (now.current) {
    const Monitor& m = now.monitors[*now.current];
    if (m.id != areaId_) {
      dotX_ = 0;
      dotY_ = 0;
      areaId_ = m.id;
    }
    area_ = m.rect;
  }
  // An unknown list keeps the last monitor: the dot stays where it is.
  if (reported_ && now == state_) return;
  state_ = std::move(now);
  reported_ = true;
  if (onScreens_) onScreens_(state_);
}

void Overlay::InitWindow() {
  if (hasWindow_) return;
  UpdateMonitors();
  hasWindow_ = window_.Create(area_.left + area_.width / 2 - kDotMargin, area_.top + area_.height / 2 - kDotMargin,
                              [this] { DisplayChanged(); });
}

void Overlay::PlaceWindow(uint32_t flags) {
  if (!hasWindow_) return;
  // width / 2 + dotX cannot overflow: |dotX| <= width / 2.
  const int32_t centerX = ClampInt(area_.width / 2 + dotX_, kDotMargin, area_.width - kDotMargin);
  const int32_t centerY = ClampInt(area_.height / 2 + dotY_, kDotMargin, area_.height - kDotMargin);
  window_.Place(area_.left + centerX - kDotMargin, area_.top + centerY - kDotMargin, flags | kPlaceNoActivate);
  if (flags & kPlaceShowWindow) visible_ = true;
}

void Overlay::PlaceAndPaint() {
  PlaceWindow(kPlaceShowWindow);
  window_.Repaint();
}

void Overlay::ShowDot() {
  // Wine tells no window when a monitor comes or goes: look again whenever the dot shows.
  if (hasWindow_) UpdateMonitors();
  InitWindow();  // also the retry after a failed creation
  if (!hasWindow_) return;
  PlaceAndPaint();
}

void Overlay::HideDot() {
  if (hasWindow_) window_.Hide();
  visible_ = false;
}

void Overlay::Recentre() {
  UpdateMonitors();
  dotX_ = 0;
  dotY_ = 0;
  if (hasWindow_) PlaceAndPaint();
}

void Overlay::MoveDot(double pitch, double yaw) {
  const int32_t dx = ScaledDelta(pitch);
  const int32_t dy = ScaledDelta(yaw);
  dotX_ = MovedOffset(dotX_, dx, area_.width / 2);
  dotY_ = MovedOffset(dotY_, -int64_t{dy}, area_.height / 2);  // yaw up moves the dot up
  if (hasWindow_) PlaceWindow(kPlaceNoSize | kPlaceShowWindow);
}

void Overlay::Choose(const std::string& id) {
  state_.chosenId = id;
  reported_ = false;  // the choice is news even when the dot stays where it is
  UpdateMonitors();
  if (visible_) PlaceAndPaint();
}

void Overlay::DisplayChanged() {
  UpdateMonitors();
  PlaceWindow(kPlaceShowWindow);
}

}  // namespace orvane::laser
