// The GNOME Shell extension's dot: the window's calls become method calls on the extension,
// sent in order without waiting for replies. The connection is the window's own; a filter
// on it (run on GIO's worker thread) sees Mutter's MonitorsChanged signal and wakes the
// overlay thread, which reads the monitors again when it pumps its messages.
#include "laser/gnome/overlay_window_gnome.h"

#include <atomic>
#include <utility>

#include "laser/cond_wakeup.h"
#include "laser/gnome/display_config.h"
#include "laser/gnome/overlay_choice.h"
#include "support/linux/session_bus.h"
#include "support/log.h"
#include "support/system.h"

namespace orvane::laser::gnome {

namespace {

constexpr const char* kDotName = "org.kaltrop.OrvaneLaser";
constexpr const char* kDotPath = "/org/kaltrop/OrvaneLaser";
constexpr const char* kDotInterface = "org.kaltrop.OrvaneLaser";
constexpr const char* kDisplayConfig = "org.gnome.Mutter.DisplayConfig";
constexpr const char* kDisplayConfigPath = "/org/gnome/Mutter/DisplayConfig";
// How long a call that waits for its answer may take.
constexpr int kCallTimeoutMs = 2000;

using Bus = std::shared_ptr<GDBusConnection>;

// GVariant reply of a call that waits, or nullptr; the error's text goes to `why`.
GVariant* CallSync(GDBusConnection* bus, const char* name, const char* path, const char* iface, const char* method,
                   GVariant* args, const char* replyType, std::string* why = nullptr) {
  GError* err = nullptr;
  GVariant* r = g_dbus_connection_call_sync(bus, name, path, iface, method, args,
                                            replyType ? G_VARIANT_TYPE(replyType) : nullptr, G_DBUS_CALL_FLAGS_NONE,
                                            kCallTimeoutMs, nullptr, &err);
  if (r == nullptr) {
    if (why) *why = err->message;
    g_error_free(err);
  }
  return r;
}

bool NameHasOwner(GDBusConnection* bus, const char* name) {
  GVariant* r = CallSync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "NameHasOwner",
                         g_variant_new("(s)", name), "(b)");
  if (r == nullptr) return false;
  gboolean has = FALSE;
  g_variant_get(r, "(b)", &has);
  g_variant_unref(r);
  return has;
}

// Asks GNOME Shell about the extension: whether it answered, and the extension's state.
void AskShell(GDBusConnection* bus, LaserSession& s) {
  GVariant* r = CallSync(bus, "org.gnome.Shell", "/org/gnome/Shell", "org.gnome.Shell.Extensions", "GetExtensionInfo",
                         g_variant_new("(s)", kExtensionUuid), "(a{sv})");
  if (r == nullptr) return;
  s.shellAnswers = true;
  GVariant* info = g_variant_get_child_value(r, 0);
  if (GVariant* state = g_variant_lookup_value(info, "state", nullptr)) {
    if (g_variant_is_of_type(state, G_VARIANT_TYPE_DOUBLE)) s.extensionState = static_cast<int>(g_variant_get_double(state));
    else if (g_variant_is_of_type(state, G_VARIANT_TYPE_INT32)) s.extensionState = g_variant_get_int32(state);
    else if (g_variant_is_of_type(state, G_VARIANT_TYPE_UINT32)) s.extensionState = static_cast<int>(g_variant_get_uint32(state));
    g_variant_unref(state);
  }
  g_variant_unref(info);
  g_variant_unref(r);
}

// What the worker thread's filter shares with the overlay thread.
struct Signals {
  std::shared_ptr<CondWakeup> wakeup;
  std::atomic<bool> monitorsChanged{false};
};

GDBusMessage* SeeMonitorsChanged(GDBusConnection*, GDBusMessage* message, gboolean incoming, gpointer data) {
  if (incoming && g_dbus_message_get_message_type(message) == G_DBUS_MESSAGE_TYPE_SIGNAL &&
      g_strcmp0(g_dbus_message_get_interface(message), kDisplayConfig) == 0 &&
      g_strcmp0(g_dbus_message_get_member(message), "MonitorsChanged") == 0) {
    Signals& signals = **static_cast<std::shared_ptr<Signals>*>(data);
    signals.monitorsChanged.store(true);
    signals.wakeup->Notify();
  }
  return message;
}

// The thread's wakeup, shared with the window's filter.
class SharedWakeup final : public Wakeup {
 public:
  explicit SharedWakeup(std::shared_ptr<CondWakeup> wakeup) : wakeup_(std::move(wakeup)) {}
  void Notify() override { wakeup_->Notify(); }
  void Wait() override { wakeup_->Wait(); }

 private:
  std::shared_ptr<CondWakeup> wakeup_;
};

class GnomeOverlayWindow final : public OverlayWindow {
 public:
  GnomeOverlayWindow(Bus bus, std::shared_ptr<CondWakeup> wakeup)
      : bus_(std::move(bus)), signals_(std::make_shared<Signals>()) {
    signals_->wakeup = std::move(wakeup);
  }
  ~GnomeOverlayWindow() override {
    if (filter_ != 0) g_dbus_connection_remove_filter(bus_.get(), filter_);
    if (created_) {
      Call("Hide", nullptr);
      g_dbus_connection_flush_sync(bus_.get(), nullptr, nullptr);
    }
  }

  std::vector<Monitor> Monitors() override {
    GVariant* state = CallSync(bus_.get(), kDisplayConfig, kDisplayConfigPath, kDisplayConfig, "GetCurrentState",
                               nullptr, nullptr);
    if (state == nullptr) return {};
    std::vector<Monitor> monitors = MonitorsFromState(state);
    g_variant_unref(state);
    // The monitors a full-screen window covers, as the shell knows them.
    if (GVariant* r = CallSync(bus_.get(), kDotName, kDotPath, kDotInterface, "FullScreenMonitors", nullptr,
                               "(a(iiii))")) {
      GVariantIter* it = nullptr;
      g_variant_get(r, "(a(iiii))", &it);
      Rect rect;
      while (g_variant_iter_next(it, "(iiii)", &rect.left, &rect.top, &rect.width, &rect.height)) {
        for (Monitor& m : monitors) m.fullScreenWindow = m.fullScreenWindow || m.rect == rect;
      }
      g_variant_iter_free(it);
      g_variant_unref(r);
    }
    return monitors;
  }

  bool Create(int32_t, int32_t, std::function<void()> onDisplayChange) override {
    if (created_) return true;
    // The dot is the first caller's until its connection goes: a hidden dot is ours now.
    std::string why;
    GVariant* r = CallSync(bus_.get(), kDotName, kDotPath, kDotInterface, "Hide", nullptr, nullptr, &why);
    if (r == nullptr) {
      if (why != lastFailure_) log::Line("laser: the GNOME Shell extension refused the dot (" + why + "); it cannot be shown");
      lastFailure_ = why;
      return false;
    }
    g_variant_unref(r);
    created_ = true;
    onDisplayChange_ = std::move(onDisplayChange);
    filter_ = g_dbus_connection_add_filter(bus_.get(), SeeMonitorsChanged, new std::shared_ptr<Signals>(signals_),
                                           [](gpointer p) { delete static_cast<std::shared_ptr<Signals>*>(p); });
    r = CallSync(bus_.get(), "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "AddMatch",
                 g_variant_new("(s)", "type='signal',interface='org.gnome.Mutter.DisplayConfig',member='MonitorsChanged'"),
                 nullptr, &why);
    if (r != nullptr) g_variant_unref(r);
    else log::Line("laser: cannot follow GNOME's monitor changes (" + why + "); the dot's monitor is read again when it shows");
    return true;
  }

  void Place(int32_t left, int32_t top, uint32_t) override {
    if (created_) Call("Place", g_variant_new("(ii)", left, top));
  }
  void Hide() override {
    if (created_) Call("Hide", nullptr);
  }
  void Repaint() override {}  // the shell paints the dot
  void PumpMessages() override {
    if (signals_->monitorsChanged.exchange(false) && onDisplayChange_) onDisplayChange_();
  }

 private:
  // Sends the extension's method without waiting for its reply (none is asked for).
  void Call(const char* method, GVariant* args) {
    g_dbus_connection_call(bus_.get(), kDotName, kDotPath, kDotInterface, method, args, nullptr,
                           G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr, nullptr);
  }

  Bus bus_;
  std::shared_ptr<Signals> signals_;
  bool created_ = false;
  guint filter_ = 0;
  std::string lastFailure_;
  std::function<void()> onDisplayChange_;
};

}  // namespace

std::optional<GnomeOverlay> ProbeGnomeOverlay(const std::string& busAddress) {
  LaserSession s;
  s.waylandDisplay = sys::GetEnv("WAYLAND_DISPLAY").value_or("");
  s.currentDesktop = sys::GetEnv("XDG_CURRENT_DESKTOP").value_or("");
  if (!IsGnomeWayland(s)) return std::nullopt;
  Bus bus(sys::ConnectSessionBus(busAddress), [](GDBusConnection* c) {
    if (c != nullptr) g_object_unref(c);
  });
  if (bus) {
    s.extensionAnswers = NameHasOwner(bus.get(), kDotName);
    if (!s.extensionAnswers) AskShell(bus.get(), s);
  }
  const LaserChoice choice = ChooseLaser(s);
  for (const std::string& line : choice.log) log::Line(line);
  if (!choice.useExtension) return std::nullopt;
  auto wakeup = std::make_shared<CondWakeup>();
  GnomeOverlay overlay;
  overlay.newWindow = [bus, wakeup] { return std::make_unique<GnomeOverlayWindow>(bus, wakeup); };
  overlay.wakeup = std::make_unique<SharedWakeup>(wakeup);
  return overlay;
}

}  // namespace orvane::laser::gnome
