#include "input/pointer.h"

#include <algorithm>

#include "input/numeric.h"

namespace orvane::input {

double scaleFactor(uint32_t dpi) { return dpi == 0 ? 1.0 : static_cast<double>(dpi) / 96.0; }

Point currentPointer(const Desktop& d) {
  CursorPosition p = d.sink.CursorPos();
  double s = scaleFactor(d.sink.ForegroundDpi());
  return {truncSaturate<int64_t>(p.x * s), truncSaturate<int64_t>(p.y * s)};
}

void movePointerAbsolute(const Desktop& d, int64_t x, int64_t y) {
  double s = scaleFactor(d.sink.ForegroundDpi());
  d.sink.SetCursorPos(truncSaturate<int32_t>(static_cast<double>(x) / s),
                      truncSaturate<int32_t>(static_cast<double>(y) / s));
}

void movePointerWithButton(const Desktop& d, int64_t x, int64_t y) { movePointerAbsolute(d, x, y); }

void clickButton(const Desktop& d, MouseButton button) {
  d.sink.Button(button, true);
  d.clock.Sleep(kClickHold);
  d.sink.Button(button, false);
}

void doubleClickButton(const Desktop& d, MouseButton button) {
  clickButton(d, button);
  d.clock.Sleep(kDoubleClickGap);
  clickButton(d, button);
}

void buttonDown(const Desktop& d, MouseButton button) { d.sink.Button(button, true); }

void buttonUp(const Desktop& d, MouseButton button) { d.sink.Button(button, false); }

void scrollBy(const Desktop& d, int64_t dx, int64_t dy) {
  auto amount = [](int64_t steps) {
    return static_cast<int32_t>(std::clamp(steps, -kMaxWheelSteps, kMaxWheelSteps) * kWheelStep);
  };
  d.sink.Wheel(true, amount(dx));
  d.sink.Wheel(false, amount(dy));
  d.clock.Sleep(kWheelPause);
}

void clickButtonCount(const Desktop& d, MouseButton button, int64_t count) {
  if (count < 2) count = 1;
  for (int64_t i = 0; i < count; ++i) clickButton(d, button);
}

}  // namespace orvane::input
