#pragma once
// The dot on a GNOME Wayland session, drawn by the project's GNOME Shell extension
// (packaging/gnome-shell/) and steered on the session bus; the monitors come from Mutter's
// display configuration service, whose change signal wakes the overlay thread.
#include <memory>
#include <optional>
#include <string>

#include "laser/overlay_window.h"
#include "laser/service.h"

namespace orvane::laser::gnome {

// What Service needs to run the dot through the extension: a factory for the window and the
// thread's wakeup, which the window's bus signals also ring.
struct GnomeOverlay {
  Service::WindowFactory newWindow;
  std::unique_ptr<Wakeup> wakeup;
};

// On a GNOME Wayland session whose shell runs the extension: the overlay through it, with
// the log line saying so. On a GNOME Wayland session without it: nullopt, with the lines
// saying why and that the X11 dot through XWayland stands in. Elsewhere: nullopt, silently.
// `busAddress` is the session bus's ("" when there is none).
std::optional<GnomeOverlay> ProbeGnomeOverlay(const std::string& busAddress);

}  // namespace orvane::laser::gnome
