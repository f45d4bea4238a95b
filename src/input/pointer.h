#pragma once
// The pointer layer: cursor access in physical pixels and the mouse events of clicks,
// presses and the wheel.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "input/desktop.h"

namespace orvane::input {

struct Point {
  int64_t x = 0, y = 0;
  bool operator==(const Point&) const = default;
};

// Pause inside a click, gap of a double click, and pause after a wheel scroll.
inline constexpr Clock::Duration kClickHold = std::chrono::milliseconds(5);
inline constexpr Clock::Duration kDoubleClickGap = std::chrono::milliseconds(200);
inline constexpr Clock::Duration kWheelPause = std::chrono::milliseconds(10);
// Wheel amount of one whole notch.
inline constexpr int64_t kWheelStep = 120;
// The most whole notches one wheel event can carry.
inline constexpr int64_t kMaxWheelSteps = INT32_MAX / kWheelStep;

// s = DPI / 96, or 1 when the DPI is unknown (0): the pixels one motion unit covers on a
// monitor of that DPI, so a move covers the same part of any monitor.
double ScaleFactor(uint32_t dpi);

// Nothing when the system refuses the cursor read.
std::optional<Point> CurrentPointer(const Desktop& d);
void MovePointerAbsolute(const Desktop& d, int64_t x, int64_t y);
// A move by whole positions from wherever the pointer is, for desktops without a readable
// cursor; each axis is held within the 32-bit range.
void MovePointerRelative(const Desktop& d, int64_t dx, int64_t dy);
// The move while a button is held: the same cursor move, the button stays pressed.
void MovePointerWithButton(const Desktop& d, int64_t x, int64_t y);
// How each click lets go of its button (the controller orders it with other presses and
// releases); without one, a plain release.
using ClickRelease = std::function<void(MouseButton)>;
void ClickButton(const Desktop& d, MouseButton button, const ClickRelease& release = {});
void DoubleClickButton(const Desktop& d, MouseButton button, const ClickRelease& release = {});
void PressButton(const Desktop& d, MouseButton button);
void ReleaseButton(const Desktop& d, MouseButton button);
// Whole notches; each axis is limited to kMaxWheelSteps either way.
void ScrollBy(const Desktop& d, int64_t dx, int64_t dy);
void ClickButtonCount(const Desktop& d, MouseButton button, int64_t count, const ClickRelease& release = {});

}  // namespace orvane::input
