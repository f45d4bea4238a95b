#include "input/pointer.h"

#include <algorithm>

namespace orvane::input {

double ScaleFactor(uint32_t dpi) { return dpi == 0 ? 1.0 : static_cast<double>(dpi) / 96.0; }

std::optional<Point> CurrentPointer(const Desktop& d) {
  std::optional<CursorPosition> p = d.sink.CursorPos();
  if (!p) return std::nullopt;
  return Point{p->x, p->y};
}

void MovePointerAbsolute(const Desktop& d, int64_t x, int64_t y) {
  d.sink.SetCursorPos(static_cast<int32_t>(std::clamp<int64_t>(x, INT32_MIN, INT32_MAX)),
                      static_cast<int32_t>(std::clamp<int64_t>(y, INT32_MIN, INT32_MAX)));
}

void MovePointerRelative(const Desktop& d, int64_t dx, int64_t dy) {
  const auto clamp32 = [](int64_t v) { return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); };
  d.sink.MoveBy(clamp32(dx), clamp32(dy));
}

void MovePointerWithButton(const Desktop& d, int64_t x, int64_t y) { MovePointerAbsolute(d, x, y); }

void ClickButton(const Desktop& d, MouseButton button, const ClickRelease& release) {
  d.sink.Button(button, true);
  d.clock.Sleep(kClickHold);
  if (release) {
    release(button);
  } else {
    d.sink.Button(button, false);
  }
}

void DoubleClickButton(const Desktop& d, MouseButton button, const ClickRelease& release) {
  ClickButton(d, button, release);
  d.clock.Sleep(kDoubleClickGap);
  ClickButton(d, button, release);
}

void PressButton(const Desktop& d, MouseButton button) { d.sink.Button(button, true); }

void ReleaseButton(const Desktop& d, MouseButton button) { d.sink.Button(button, false); }

void ScrollBy(const Desktop& d, int64_t dx, int64_t dy) {
  auto amount = [](int64_t steps) {
    // Clamping before multiplying keeps the product within int32: at most 17895697 * 120 =
    // 2147483640.
    return static_cast<int32_t>(std::clamp(steps, -kMaxWheelSteps, kMaxWheelSteps) * kWheelStep);
  };
  d.sink.Wheel(true, amount(dx));
  d.sink.Wheel(false, amount(dy));
  d.clock.Sleep(kWheelPause);
}

void ClickButtonCount(const Desktop& d, MouseButton button, int64_t count, const ClickRelease& release) {
  if (count < 2) count = 1;
  for (int64_t i = 0; i < count; ++i) ClickButton(d, button, release);
}

}  // namespace orvane::input
