#pragma once
// Which window shows the Linux program's dot, chosen once at start from what the session
// offers: on Wayland a layer surface where the compositor offers layer shells (wlroots'
// compositors, KWin), else the X11 window (through XWayland on a Wayland session, where it
// shows above X11 windows only and takes the clicks meant for Wayland windows beneath it).
// Pure: the caller gathers the facts and writes the log lines.
#include <string>
#include <vector>

namespace orvane::laser {

// GNOME Shell's dot (the project's extension, laser/gnome/) is asked for before these, on
// GNOME's Wayland sessions only, which offer no layer shell.
enum class LaserBackend { kX11, kLayerShell };

// The variable that forces a backend ("layer-shell" or "x11"), for tests.
inline constexpr const char* kLaserBackendVariable = "ORVANE_LASER_BACKEND";

struct LaserSession {
  std::string waylandDisplay;     // WAYLAND_DISPLAY; empty when unset
  bool waylandConnected = false;  // the compositor answered on it
  bool layerShell = false;        // it offers zwlr_layer_shell_v1
  std::string forced;             // ORVANE_LASER_BACKEND; empty when unset
  // The GNOME Shell extension's choice has said why the X11 dot stands in.
  bool fallbackExplained = false;
};

struct LaserBackendChoice {
  LaserBackend backend = LaserBackend::kX11;
  std::vector<std::string> log;  // what the choice writes to the log, in order
};

LaserBackendChoice ChooseLaserBackend(const LaserSession& session);

}  // namespace orvane::laser
