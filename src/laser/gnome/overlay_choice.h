#pragma once
// Whether the dot is drawn by the project's GNOME Shell extension or by the platform's own
// window (X11, through XWayland on a Wayland session). Pure: the caller gathers the facts and
// writes the log lines.
#include <optional>
#include <string>
#include <vector>

namespace orvane::laser::gnome {

// The extension's uuid, as installed under /usr/share/gnome-shell/extensions/.
inline constexpr const char* kExtensionUuid = "orvane-laser@orvane-server";

// GNOME Shell's states of an extension (its org.gnome.Shell.Extensions interface).
enum class ExtensionState { kEnabled = 1, kDisabled = 2, kError = 3, kOutOfDate = 4, kInitialized = 6 };

struct LaserSession {
  std::string waylandDisplay;     // WAYLAND_DISPLAY; empty when unset
  std::string currentDesktop;     // XDG_CURRENT_DESKTOP, e.g. "GNOME" or "ubuntu:GNOME"
  bool extensionAnswers = false;  // the extension's name is on the session bus
  bool shellAnswers = false;      // GNOME Shell answered the question about the extension
  // Its state as GNOME Shell reports it; nullopt when the shell does not know it (not
  // installed, or installed after the shell started).
  std::optional<int> extensionState;
};

struct LaserChoice {
  bool useExtension = false;
  std::vector<std::string> log;  // what the choice writes to the log, in order; empty off GNOME Wayland
};

// True on a GNOME Wayland session: a Wayland display, and GNOME among the current desktops.
bool IsGnomeWayland(const LaserSession& session);

LaserChoice ChooseLaser(const LaserSession& session);

}  // namespace orvane::laser::gnome
