#include "laser/gnome/overlay_choice.h"

#include <sstream>

namespace orvane::laser::gnome {

namespace {

constexpr const char* kFallback =
    "laser: falling back to the X11 dot through XWayland: it shows above X11 windows only, and clicks on it do not "
    "reach Wayland windows under it";

// Why the extension does not answer, from what GNOME Shell says of it.
std::string Why(const LaserSession& s) {
  if (!s.shellAnswers) return "cannot be asked: GNOME Shell does not answer on the session bus";
  if (!s.extensionState) {
    return "is not known to GNOME Shell (installed after this login, or not installed: the orvane-server package "
           "installs it)";
  }
  switch (*s.extensionState) {
    case static_cast<int>(ExtensionState::kDisabled):
    case static_cast<int>(ExtensionState::kInitialized):
      return "is not enabled";
    case static_cast<int>(ExtensionState::kError):
      return "failed to start in GNOME Shell (its log says why)";
    case static_cast<int>(ExtensionState::kOutOfDate):
      return "is not made for this version of GNOME Shell";
    case static_cast<int>(ExtensionState::kEnabled):
      return "is enabled but does not answer on the session bus";
    default:
      return "is in state " + std::to_string(*s.extensionState);
  }
}

}  // namespace

bool IsGnomeWayland(const LaserSession& s) {
  if (s.waylandDisplay.empty()) return false;
  std::istringstream desktops(s.currentDesktop);
  for (std::string d; std::getline(desktops, d, ':');) {
    if (d == "GNOME") return true;
  }
  return false;
}

LaserChoice ChooseLaser(const LaserSession& s) {
  if (!IsGnomeWayland(s)) return {};
  if (s.extensionAnswers) return {true, {std::string("laser: GNOME Shell extension ") + kExtensionUuid}};
  return {false,
          {std::string("laser: the GNOME Shell extension ") + kExtensionUuid + " " + Why(s) +
               "; enable it once (gnome-extensions enable " + kExtensionUuid +
               ", or the Extensions app), then log out and in",
           kFallback}};
}

}  // namespace orvane::laser::gnome
