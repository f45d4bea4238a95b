#pragma once
// The X connection of the overlay window made on the calling thread (nullptr before the
// window has one), so the same thread's wakeup can wait on it.
#include <X11/Xlib.h>

namespace orvane::laser::x11 {
Display* OverlayDisplay();
}  // namespace orvane::laser::x11
