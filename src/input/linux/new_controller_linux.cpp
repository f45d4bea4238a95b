#include <cstdlib>
#include <string>
#include <memory>
#include <utility>

#include "config/config.h"
#include "input/desktop_controller.h"
#include "input/linux/backlight.h"
#include "input/linux/input_backend.h"
#include "input/kwin/clipboard_kwin.h"
#include "input/kwin/input_sink_kwin.h"
#include "input/mutter/input_sink_mutter.h"
#include "input/portal/input_sink_portal.h"
#include "input/wayland/compositor_watch.h"
#include "input/wayland/wayland_connection.h"
#include "input/wlroots/input_sink_wlroots.h"
#include "input/x11/input_sink_x11.h"
#include "support/linux/session_bus.h"
#include "support/log.h"
#include "support/system.h"

namespace orvane::input {

namespace {

// The sink of a session with no desktop to reach: every command does nothing.
class NullSink final : public InputSink {
 public:
  std::optional<CursorPosition> CursorPos() override { return std::nullopt; }
  void SetCursorPos(int32_t, int32_t) override {}
  uint32_t PointerDpi() override { return 96; }
  void Button(MouseButton, bool) override {}
  void Wheel(bool, int32_t) override {}
  void Key(uint16_t, uint16_t, bool, bool) override {}
  void Unicode(const std::vector<uint16_t>&) override {}
  void LegacyKey(uint8_t, bool) override {}
  int16_t LayoutKey(char) override { return -1; }
  uint16_t ScanCode(uint8_t) override { return 0; }
};

std::string Variable(const char* name) {
  const char* v = std::getenv(name);
  return v != nullptr ? v : "";
}

// Where the portal's restore token is kept: in the settings folder; empty without one.
std::string PortalTokenPath() {
  auto settings = config::ConfigPath();
  return settings.Ok() ? sys::JoinPath(sys::DirName(*settings), "portal-restore-token") : std::string();
}

// The sink of the backend chosen from the session, made once for the process.
InputSink* MakeSink(const InputBackendChoice& choice, std::unique_ptr<wayland::WaylandConnection>& wayland,
                    GDBusConnection*& bus, uint32_t portalVersion) {
  switch (choice.backend) {
    case InputBackend::kWlroots: {
      static wlroots::WlrootsInputSink sink(std::move(wayland));
      return &sink;
    }
    case InputBackend::kKwin: {
      static kwin::KwinInputSink sink(std::move(wayland), kwin::DataControlClipboard::Open());
      return &sink;
    }
    case InputBackend::kMutter: {
      static mutter::MutterInputSink sink(std::exchange(bus, nullptr), std::move(wayland));
      return &sink;
    }
    case InputBackend::kPortal: {
      static portal::PortalInputSink sink(std::exchange(bus, nullptr), portalVersion, PortalTokenPath());
      return &sink;
    }
    case InputBackend::kX11: {
      static x11::X11InputSink sink;
      return &sink;
    }
    case InputBackend::kNone: break;
  }
  static NullSink none;
  return &none;
}

// The sink of the backend the session offers, made once for the process.
InputSink& ChosenSink() {
  InputSession session;
  session.waylandDisplay = Variable("WAYLAND_DISPLAY");
  session.x11Display = Variable("DISPLAY");
  session.forced = Variable(kInputBackendVariable);
  session.currentDesktop = Variable("XDG_CURRENT_DESKTOP");
  std::unique_ptr<wayland::WaylandConnection> wayland;
  if (!session.waylandDisplay.empty() && session.forced != "x11" && session.forced != "none") {
    wayland = std::make_unique<wayland::WaylandConnection>();
    session.waylandConnected = wayland->Connected();
    session.virtualPointer = wayland->Offers("zwlr_virtual_pointer_manager_v1");
    session.virtualKeyboard = wayland->Offers("zwp_virtual_keyboard_manager_v1");
    session.seat = wayland->Offers("wl_seat");
    session.kwinFakeInput = kwin::KwinInputSink::Offered(*wayland);
  }
  // GNOME's service is asked for only where the compositor offers neither protocol, the
  // portal (which may have to start first) only where nothing else is offered, unless the
  // variable names them.
  const bool compositorOwn =
      (session.virtualPointer && session.virtualKeyboard && session.seat) || session.kwinFakeInput;
  GDBusConnection* bus = nullptr;
  if (session.waylandConnected && (!compositorOwn || session.forced == "gnome")) {
    bus = sys::ConnectSessionBus(sys::SessionBusAddress());
    session.mutterRemoteDesktop = mutter::Offered(bus);
  }
  uint32_t portalVersion = 0;
  const bool forcedOther = session.forced == "wlroots" || session.forced == "kwin" || session.forced == "gnome";
  if (session.waylandConnected &&
      (session.forced == "portal" || (!compositorOwn && !session.mutterRemoteDesktop && !forcedOther))) {
    if (bus == nullptr) bus = sys::ConnectSessionBus(sys::SessionBusAddress());
    portalVersion = portal::OfferedVersion(bus);
    session.portalRemoteDesktop = portalVersion != 0;
  }
  InputBackendChoice choice = ChooseInputBackend(session);
  for (const std::string& line : choice.log) log::Line(line);
  const int waylandFd = wayland && wayland->Connected() ? wl_display_get_fd(wayland->Display()) : -1;
  InputSink* sink = MakeSink(choice, wayland, bus, portalVersion);
  if (bus != nullptr) g_object_unref(bus);
  if (waylandFd >= 0) {
    // The compositor going away is the desktop session's end. Backends that do not send
    // through the Wayland connection keep it open for this alone.
    static std::unique_ptr<wayland::WaylandConnection> kept = std::move(wayland);
    static std::string display = session.waylandDisplay;
    static wayland::CompositorWatch watch(waylandFd, [] { wayland::OnCompositorHungUp(display.c_str()); });
  }
  return *sink;
}

}  // namespace

std::shared_ptr<Controller> NewController() {
  static InputSink& sink = ChosenSink();
  return std::make_shared<DesktopController>(
      sink, RealClock(),
      std::make_unique<BrightnessChanger>(
          [](int64_t delta) { return sysfs::ChangeBacklight(sysfs::kBacklightRoot, delta); },
          sysfs::kBacklightFailure),
      x11::kX11StillCursorHint);  // shown only where the cursor can be read: on X11
}

}  // namespace orvane::input
