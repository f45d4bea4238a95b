#include "input/linux/input_backend.h"

namespace orvane::input {

namespace {

constexpr const char* kNothing = "; pointer and keyboard commands do nothing";

bool WlrootsOffered(const InputSession& s) {
  return s.waylandConnected && s.virtualPointer && s.virtualKeyboard && s.seat;
}

// What the compositor lacks of the wlroots pair, for the log.
std::string WlrootsMissing(const InputSession& s) {
  if (!s.waylandConnected) return "cannot connect to Wayland display " + s.waylandDisplay;
  std::string missing;
  const auto add = [&missing](bool offered, const char* name) {
    if (offered) return;
    if (!missing.empty()) missing += ", ";
    missing += name;
  };
  add(s.virtualPointer, "zwlr_virtual_pointer_manager_v1");
  add(s.virtualKeyboard, "zwp_virtual_keyboard_manager_v1");
  add(s.seat, "wl_seat");
  return "the Wayland session offers no input protocol this program speaks (missing: " + missing + ")";
}

InputBackendChoice Wlroots() { return {InputBackend::kWlroots, {"input: wlroots virtual pointer and keyboard"}}; }

InputBackendChoice X11(std::vector<std::string> log) {
  log.emplace_back("input: X11 (XTest)");
  return {InputBackend::kX11, std::move(log)};
}

InputBackendChoice Forced(const InputSession& s) {
  const std::string why = std::string(", as ") + kInputBackendVariable + " asks";
  if (s.forced == "none") return {InputBackend::kNone, {"input: none" + why + kNothing}};
  if (s.forced == "x11") return {InputBackend::kX11, {"input: X11 (XTest)" + why}};
  if (WlrootsOffered(s)) return {InputBackend::kWlroots, {"input: wlroots virtual pointer and keyboard" + why}};
  return {InputBackend::kNone, {"input: " + WlrootsMissing(s) + ", but " + kInputBackendVariable + " asks for wlroots" + kNothing}};
}

}  // namespace

InputBackendChoice ChooseInputBackend(const InputSession& s) {
  std::vector<std::string> log;
  if (s.forced == "wlroots" || s.forced == "x11" || s.forced == "none") return Forced(s);
  if (!s.forced.empty()) {
    log.push_back(std::string("input: ") + kInputBackendVariable + "=" + s.forced +
                  " names no backend (wlroots, x11, none); choosing by the session");
  }
  if (!s.waylandDisplay.empty()) {
    if (WlrootsOffered(s)) {
      InputBackendChoice c = Wlroots();
      c.log.insert(c.log.begin(), log.begin(), log.end());
      return c;
    }
    log.push_back("input: " + WlrootsMissing(s));
    if (s.x11Display.empty()) {
      log.push_back(std::string("input: no X display either") + kNothing);
      return {InputBackend::kNone, std::move(log)};
    }
    log.emplace_back("input: falling back to X11 through XWayland: only applications running under XWayland get input");
    return X11(std::move(log));
  }
  if (s.x11Display.empty()) {
    log.push_back(std::string("input: no Wayland or X display") + kNothing);
    return {InputBackend::kNone, std::move(log)};
  }
  return X11(std::move(log));
}

}  // namespace orvane::input
