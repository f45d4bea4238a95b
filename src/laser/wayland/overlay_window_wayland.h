#pragma once
// The dot on a Wayland compositor that offers layer shells (wlroots' compositors, KWin): a
// surface on the overlay layer, above full-screen windows, taking no input.
#include <memory>

#include "laser/overlay_window.h"

struct wl_display;

namespace orvane::laser::wayland {

// What the compositor on $WAYLAND_DISPLAY offers the dot, asked on a connection of its own.
struct LayerShellProbe {
  bool connected = false;   // the compositor answered
  bool layerShell = false;  // it offers zwlr_layer_shell_v1
};
LayerShellProbe ProbeLayerShell();

// The window on a connection of its own to $WAYLAND_DISPLAY, and the wakeup that waits on
// that connection and on commands; both for the overlay thread.
std::unique_ptr<OverlayWindow> NewWaylandWindow();
std::unique_ptr<Wakeup> NewWaylandWakeup();

// The connection of the window made on the calling thread (nullptr before it has one, and
// after the connection failed), for that thread's wakeup.
wl_display* OverlayDisplay();

}  // namespace orvane::laser::wayland
