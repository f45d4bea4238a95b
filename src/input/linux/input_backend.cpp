/*
 * Decides which input backend a session gets and which lines the log shows for it, working only
 * from the facts in InputSession. A recognised forced value settles the matter in Forced, without
 * fallback. Otherwise a Wayland session tries wlroots, KWin, GNOME and the portal in that order,
 * then X11 if there is an X display, and ends with kNone.
 */
#include "input/linux/input_backend.h"

namespace orvane::input {

namespace {

constexpr const char* kNothing = "; pointer and keyboard commands do nothing";
constexpr const char* kWlrootsLine = "input: wlroots virtual pointer and keyboard";
constexpr const char* kKwinLine = "input: KWin fake input";
constexpr const char* kMutterLine = "input: GNOME remote desktop";
constexpr const char* kPortalLine =
    "input: desktop portal remote desktop; the desktop asks you to allow remote control of the pointer and keyboard";

// The virtual devices alone are not enough; without a seat this backend is not chosen.
bool WlrootsOffered(const InputSession& s) {
  return s.waylandConnected && s.virtualPointer && s.virtualKeyboard && s.seat;
}
bool KwinOffered(const InputSession& s) { return s.waylandConnected && s.kwinFakeInput; }
bool MutterOffered(const InputSession& s) { return s.waylandConnected && s.mutterRemoteDesktop; }
bool PortalOffered(const InputSession& s) { return s.waylandConnected && s.portalRemoteDesktop; }

// What the compositor lacks, for the log.
std::string Missing(const InputSession& s) {
  // Without a connection the list of absent protocols would say nothing useful, so only the failed
  // display is named.
  if (!s.waylandConnected) return "cannot connect to Wayland display " + s.waylandDisplay;
  std::string wlroots;
  const auto add = [&wlroots](bool offered, const char* name) {
    if (offered) return;
    if (!wlroots.empty()) wlroots += ", ";
    wlroots += name;
  };
  add(s.virtualPointer, "zwlr_virtual_pointer_manager_v1");
  add(s.virtualKeyboard, "zwp_virtual_keyboard_manager_v1");
  add(s.seat, "wl_seat");
  // With the pointer manager and the seat absent this reads "zwlr_virtual_pointer_manager_v1,
  // wl_seat for wlroots, ". It is empty when wlroots is fully offered, which happens if another
  // backend was forced.
  std::string missing = wlroots.empty() ? std::string() : wlroots + " for wlroots, ";
  return "the Wayland session offers no input protocol this program speaks (missing: " + missing +
         "org_kde_kwin_fake_input for KWin, org.gnome.Mutter.RemoteDesktop for GNOME, org.freedesktop.portal.RemoteDesktop for "
         "the desktop portal)";
}

// A substring search, so KDE is also found within a longer list of desktop names.
bool IsKde(const InputSession& s) { return s.currentDesktop.find("KDE") != std::string::npos; }

constexpr const char* kKwinPermission =
    "input: KWin offers its fake input only to a program started by the absolute path its menu entry names "
    "(/usr/bin/orvane-tray from the package's entry, X-KDE-Wayland-Interfaces=org_kde_kwin_fake_input)";

// Expects one of the six names ChooseInputBackend checks for. x11 and none are taken as they are,
// while the Wayland backends must also be offered.
InputBackendChoice Forced(const InputSession& s) {
  const std::string why = std::string(", as ") + kInputBackendVariable + " asks";
  if (s.forced == "none") return {InputBackend::kNone, {"input: none" + why + kNothing}};
  if (s.forced == "x11") return {InputBackend::kX11, {"input: X11 (XTest)" + why}};
  if (s.forced == "wlroots" && WlrootsOffered(s)) return {InputBackend::kWlroots, {kWlrootsLine + why}};
  if (s.forced == "kwin" && KwinOffered(s)) return {InputBackend::kKwin, {kKwinLine + why}};
  if (s.forced == "gnome" && MutterOffered(s)) return {InputBackend::kMutter, {kMutterLine + why}};
  if (s.forced == "portal" && PortalOffered(s)) return {InputBackend::kPortal, {kPortalLine + why}};
  // An unavailable choice gives kNone, not the next best backend. Forcing kwin without a
  // connection, for example, logs the failed display, then that kwin was asked for.
  return {InputBackend::kNone, {"input: " + Missing(s) + ", but " + kInputBackendVariable + " asks for " + s.forced + kNothing}};
}

}  // namespace

InputBackendChoice ChooseInputBackend(const InputSession& s) {
  std::vector<std::string> log;
  if (s.forced == "wlroots" || s.forced == "kwin" || s.forced == "gnome" || s.forced == "portal" || s.forced == "x11" || s.forced == "none") {
    return Forced(s);
  }
  // An unknown name is only logged, and the choice goes on as if nothing had been forced.
  if (!s.forced.empty()) {
    log.push_back(std::string("input: ") + kInputBackendVariable + "=" + s.forced +
                  " names no backend (wlroots, kwin, gnome, portal, x11, none); choosing by the session");
  }
  // Wayland goes first even when an X display is set too, since X11 input would then reach only
  // the applications under XWayland.
  if (!s.waylandDisplay.empty()) {
    if (WlrootsOffered(s)) {
      log.emplace_back(kWlrootsLine);
      return {InputBackend::kWlroots, std::move(log)};
    }
    if (KwinOffered(s)) {
      log.emplace_back(kKwinLine);
      return {InputBackend::kKwin, std::move(log)};
    }
    if (MutterOffered(s)) {
      log.emplace_back(kMutterLine);
      return {InputBackend::kMutter, std::move(log)};
    }
    if (PortalOffered(s)) {
      log.emplace_back(kPortalLine);
      return {InputBackend::kPortal, std::move(log)};
    }
    log.push_back("input: " + Missing(s));
    // KWin hides the interface from programs lacking the permission, so on KDE its absence most
    // likely needs this hint. Without a connection the hint would mislead.
    if (s.waylandConnected && IsKde(s)) log.emplace_back(kKwinPermission);
    if (s.x11Display.empty()) {
      log.push_back(std::string("input: no X display either") + kNothing);
      return {InputBackend::kNone, std::move(log)};
    }
    log.emplace_back("input: falling back to X11 through XWayland: only applications running under XWayland get input");
    log.emplace_back("input: X11 (XTest)");
    return {InputBackend::kX11, std::move(log)};
  }
  // Reached only when no Wayland display is named, so X11 here needs no XWayland warning.
  if (s.x11Display.empty()) {
    log.push_back(std::string("input: no Wayland or X display") + kNothing);
    return {InputBackend::kNone, std::move(log)};
  }
  log.emplace_back("input: X11 (XTest)");
  return {InputBackend::kX11, std::move(log)};
}

}  // namespace orvane::input
