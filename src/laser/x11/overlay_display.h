#pragma once
// The X connection of the overlay window made on the calling thread (nullptr before the
// window has one), so the same thread's wakeup can wait on it, and until when.
#include <X11/Xlib.h>

#include <chrono>
#include <optional>

namespace orvane::laser::x11 {
Display* OverlayDisplay();
// When the overlay window on the calling thread needs its messages pumped again without an
// event (a raise it put off), if it does.
std::optional<std::chrono::steady_clock::time_point> OverlayWakeAt();
}  // namespace orvane::laser::x11
