// The Linux dot's window and wakeup, of the backend chosen once for the process (the first
// call chooses and logs; the program's main asks for the wakeup at start).
#include <cstdlib>
#include <string>

#include "laser/gnome/overlay_choice.h"
#include "laser/linux/laser_backend.h"
#include "laser/overlay_window.h"
#include "laser/wayland/overlay_window_wayland.h"
#include "laser/x11/overlay_window_x11.h"
#include "support/log.h"

namespace orvane::laser {

namespace {

std::string Variable(const char* name) {
  const char* v = std::getenv(name);
  return v != nullptr ? v : "";
}

LaserBackend Chosen() {
  static const LaserBackend backend = [] {
    LaserSession session;
    session.waylandDisplay = Variable("WAYLAND_DISPLAY");
    session.forced = Variable(kLaserBackendVariable);
    // On GNOME's Wayland sessions the extension's choice came first, and said why it stands
    // aside.
    session.fallbackExplained = gnome::IsGnomeWayland({session.waylandDisplay, Variable("XDG_CURRENT_DESKTOP")});
    if (!session.waylandDisplay.empty() && session.forced != "x11") {
      const wayland::LayerShellProbe probe = wayland::ProbeLayerShell();
      session.waylandConnected = probe.connected;
      session.layerShell = probe.layerShell;
    }
    const LaserBackendChoice choice = ChooseLaserBackend(session);
    for (const std::string& line : choice.log) log::Line(line);
    return choice.backend;
  }();
  return backend;
}

}  // namespace

std::unique_ptr<OverlayWindow> NewPlatformWindow() {
  return Chosen() == LaserBackend::kLayerShell ? wayland::NewWaylandWindow() : x11::NewX11Window();
}

std::unique_ptr<Wakeup> NewPlatformWakeup() {
  return Chosen() == LaserBackend::kLayerShell ? wayland::NewWaylandWakeup() : x11::NewX11Wakeup();
}

}  // namespace orvane::laser
