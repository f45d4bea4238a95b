#pragma once
// The dot as an X11 window, and the wakeup that waits on its X connection and on commands;
// both for the overlay thread.
#include <memory>

#include "laser/overlay_window.h"

namespace orvane::laser::x11 {
std::unique_ptr<OverlayWindow> NewX11Window();
std::unique_ptr<Wakeup> NewX11Wakeup();
}  // namespace orvane::laser::x11
