/*
 * Turns the session's facts into a backend and the log lines that explain it. A forced name is
 * tried first, then the layer shell if a Wayland display is named, and X11 takes whatever remains,
 * so each path ends in a usable choice.
 */
#include "laser/linux/laser_backend.h"

namespace orvane::laser {

namespace {

constexpr const char* kLayerShellLine = "laser: Wayland layer shell";
constexpr const char* kX11Line = "laser: X11 window";
constexpr const char* kXWaylandLine =
    "laser: falling back to an X11 window through XWayland: the dot shows above X11 windows only, and clicks on it "
    "do not reach Wayland windows beneath";

bool LayerShellOffered(const LaserSession& s) { return s.waylandConnected && s.layerShell; }

// What the Wayland session lacks, for the log.
std::string Missing(const LaserSession& s) {
  // Tested first: without a connection layerShell says nothing about the compositor.
  if (!s.waylandConnected) return "cannot connect to Wayland display " + s.waylandDisplay;
  return "the Wayland session offers no zwlr_layer_shell_v1";
}

}  // namespace

LaserBackendChoice ChooseLaserBackend(const LaserSession& s) {
  std::vector<std::string> log;
  const std::string asked = std::string(", as ") + kLaserBackendVariable + " asks";
  if (s.forced == "x11") return {LaserBackend::kX11, {kX11Line + asked}};
  if (s.forced == "layer-shell") {
    if (LayerShellOffered(s)) return {LaserBackend::kLayerShell, {kLayerShellLine + asked}};
    // Missing would end its message with a blank name for an empty display.
    const std::string why = s.waylandDisplay.empty() ? "no Wayland display" : Missing(s);
    return {LaserBackend::kX11, {"laser: " + why + ", but " + kLaserBackendVariable + " asks for layer-shell", kX11Line}};
  }
  // An unknown name such as "wayland" is logged ahead of the other lines, then treated as if
  // nothing were forced.
  if (!s.forced.empty()) {
    log.push_back(std::string("laser: ") + kLaserBackendVariable + "=" + s.forced +
                  " names no backend (layer-shell, x11); choosing by the session");
  }
  if (!s.waylandDisplay.empty()) {
    if (LayerShellOffered(s)) {
      log.emplace_back(kLayerShellLine);
      return {LaserBackend::kLayerShell, std::move(log)};
    }
    // Once the fallback has been explained, only the plain X11 line is logged.
    if (!s.fallbackExplained) {
      log.push_back("laser: " + Missing(s));
      log.emplace_back(kXWaylandLine);
    }
  }
  log.emplace_back(kX11Line);
  return {LaserBackend::kX11, std::move(log)};
}

}  // namespace orvane::laser
