#pragma once
// Which desktop the Linux program injects input into, chosen once at start from what the
// session offers: a Wayland compositor's own input protocols first (wlroots', KWin's, then
// GNOME's remote desktop on the session bus, the desktop portal's remote desktop as the last
// resort, since it asks the user), X11 where there is no Wayland display (or,
// under XWayland, where the compositor offers none the program speaks).
// Pure: the caller gathers the facts (the environment, the compositor's globals) and writes
// the log lines.
#include <string>
#include <vector>

namespace orvane::input {

enum class InputBackend { kNone, kX11, kWlroots, kKwin, kMutter, kPortal };

// The variable that forces a backend ("wlroots", "kwin", "gnome", "portal", "x11" or "none"), for tests.
inline constexpr const char* kInputBackendVariable = "ORVANE_INPUT_BACKEND";

struct InputSession {
  std::string waylandDisplay;    // WAYLAND_DISPLAY; empty when unset
  bool waylandConnected = false; // the compositor answered on it
  bool virtualPointer = false;   // it offers zwlr_virtual_pointer_manager_v1
  bool virtualKeyboard = false;  // it offers zwp_virtual_keyboard_manager_v1
  bool seat = false;             // it offers a wl_seat for the devices
  bool kwinFakeInput = false;    // it offers org_kde_kwin_fake_input (KWin: to permitted programs only)
  bool mutterRemoteDesktop = false;  // org.gnome.Mutter.RemoteDesktop is on the session bus
  bool portalRemoteDesktop = false;  // the desktop portal offers RemoteDesktop with a pointer and keyboard
  std::string currentDesktop;    // XDG_CURRENT_DESKTOP
  std::string x11Display;        // DISPLAY; empty when unset
  std::string forced;            // ORVANE_INPUT_BACKEND; empty when unset
};

struct InputBackendChoice {
  InputBackend backend = InputBackend::kNone;
  std::vector<std::string> log;  // what the choice writes to the log, in order
};

InputBackendChoice ChooseInputBackend(const InputSession& session);

}  // namespace orvane::input
