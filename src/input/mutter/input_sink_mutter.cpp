#include "input/mutter/input_sink_mutter.h"

#include <linux/input-event-codes.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>

#include "input/x11/keysym_table.h"
#include "support/log.h"

namespace orvane::input::mutter {

namespace {

constexpr const char* kService = "org.gnome.Mutter.RemoteDesktop";
constexpr const char* kPath = "/org/gnome/Mutter/RemoteDesktop";
constexpr const char* kSessionInterface = "org.gnome.Mutter.RemoteDesktop.Session";
// How long a call at start waits for Mutter's answer.
constexpr int kStartTimeoutMs = 5000;

}  // namespace

GDBusConnection* ConnectSessionBus() {
  std::string address;
  if (const char* a = std::getenv("DBUS_SESSION_BUS_ADDRESS"); a != nullptr && *a != '\0') {
    address = a;
  } else if (const char* run = std::getenv("XDG_RUNTIME_DIR"); run != nullptr && *run != '\0') {
    std::error_code ec;
    const std::string path = std::string(run) + "/bus";
    if (!std::filesystem::exists(path, ec)) return nullptr;
    address = "unix:path=" + path;
  } else {
    return nullptr;
  }
  GError* err = nullptr;
  GDBusConnection* bus = g_dbus_connection_new_for_address_sync(
      address.c_str(),
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, &err);
  if (bus == nullptr) g_error_free(err);
  else g_dbus_connection_set_exit_on_close(bus, FALSE);
  return bus;
}

bool Offered(GDBusConnection* bus) {
  if (bus == nullptr) return false;
  GVariant* r = g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                            "org.freedesktop.DBus", "NameHasOwner", g_variant_new("(s)", kService),
                                            G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE, kStartTimeoutMs, nullptr,
                                            nullptr);
  if (r == nullptr) return false;
  gboolean has = FALSE;
  g_variant_get(r, "(b)", &has);
  g_variant_unref(r);
  return has;
}

MutterInputSink::MutterInputSink(GDBusConnection* bus) : bus_(bus) {
  GError* err = nullptr;
  GVariant* r = g_dbus_connection_call_sync(bus_, kService, kPath, kService, "CreateSession", nullptr,
                                            G_VARIANT_TYPE("(o)"), G_DBUS_CALL_FLAGS_NONE, kStartTimeoutMs, nullptr,
                                            &err);
  if (r == nullptr) {
    log::Printf("input: GNOME's remote desktop refused a session (%s); pointer and keyboard commands do nothing",
                err->message);
    g_error_free(err);
    return;
  }
  const char* path = nullptr;
  g_variant_get(r, "(&o)", &path);
  std::string session = path;
  g_variant_unref(r);
  r = g_dbus_connection_call_sync(bus_, kService, session.c_str(), kSessionInterface, "Start", nullptr, nullptr,
                                  G_DBUS_CALL_FLAGS_NONE, kStartTimeoutMs, nullptr, &err);
  if (r == nullptr) {
    log::Printf("input: GNOME's remote desktop did not start the session (%s); pointer and keyboard commands do "
                "nothing",
                err->message);
    g_error_free(err);
    return;
  }
  g_variant_unref(r);
  session_ = session;
  // GNOME closes the session when the user stops it from the top bar: heard on a thread of
  // the sink's own, which does nothing else.
  context_ = g_main_context_new();
  g_main_context_push_thread_default(context_);
  closedSignal_ = g_dbus_connection_signal_subscribe(bus_, kService, kSessionInterface, "Closed", session_.c_str(),
                                                     nullptr, G_DBUS_SIGNAL_FLAGS_NONE, &OnClosed, this, nullptr);
  g_main_context_pop_thread_default(context_);
  thread_ = std::thread([this] {
    while (!stop_) g_main_context_iteration(context_, TRUE);
  });
  // Mutter makes each virtual device at its first event: both now, so none is lost later.
  Notify("NotifyPointerMotionRelative", g_variant_new("(dd)", 0.0, 0.0));
  Notify("NotifyKeyboardKeycode", g_variant_new("(ub)", static_cast<uint32_t>(KEY_LEFTSHIFT), TRUE));
  Notify("NotifyKeyboardKeycode", g_variant_new("(ub)", static_cast<uint32_t>(KEY_LEFTSHIFT), FALSE));
  g_dbus_connection_flush_sync(bus_, nullptr, nullptr);
}

MutterInputSink::~MutterInputSink() {
  if (bus_ == nullptr) return;
  if (context_ != nullptr) {
    stop_ = true;
    g_main_context_wakeup(context_);
    thread_.join();
    g_dbus_connection_signal_unsubscribe(bus_, closedSignal_);
    g_main_context_unref(context_);
  }
  if (Ready()) {
    GVariant* r = g_dbus_connection_call_sync(bus_, kService, session_.c_str(), kSessionInterface, "Stop", nullptr,
                                              nullptr, G_DBUS_CALL_FLAGS_NONE, 1000, nullptr, nullptr);
    if (r != nullptr) g_variant_unref(r);
  }
  g_object_unref(bus_);
}

void MutterInputSink::OnClosed(GDBusConnection*, const char*, const char*, const char*, const char*, GVariant*,
                               gpointer data) {
  static_cast<MutterInputSink*>(data)->closed_ = true;
  log::Line("input: GNOME's remote desktop closed the session; pointer and keyboard commands do nothing");
}

void MutterInputSink::Notify(const char* method, GVariant* args) {
  // No callback: the call goes flagged as wanting no reply, so nothing waits or dispatches.
  g_dbus_connection_call(bus_, kService, session_.c_str(), kSessionInterface, method, args, nullptr,
                         G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr, nullptr);
}

void MutterInputSink::MoveBy(int32_t dx, int32_t dy) {
  std::lock_guard lock(mu_);
  if (!Ready()) return;
  Notify("NotifyPointerMotionRelative", g_variant_new("(dd)", static_cast<double>(dx), static_cast<double>(dy)));
}

void MutterInputSink::Button(MouseButton button, bool down) {
  int32_t code = button == MouseButton::Right ? BTN_RIGHT : button == MouseButton::Middle ? BTN_MIDDLE : BTN_LEFT;
  std::lock_guard lock(mu_);
  if (!Ready()) return;
  Notify("NotifyPointerButton", g_variant_new("(ib)", code, down ? TRUE : FALSE));
}

void MutterInputSink::Wheel(bool horizontal, int32_t amount) {
  std::lock_guard lock(mu_);
  if (!Ready() || amount == 0) return;
  const int32_t n = wheel_.Take(horizontal, amount);
  if (n == 0) return;
  Notify("NotifyPointerAxisDiscrete", g_variant_new("(ui)", horizontal ? 1u : 0u, n));
}

void MutterInputSink::KeysymLocked(uint32_t keysym, bool down) {
  Notify("NotifyKeyboardKeysym", g_variant_new("(ub)", keysym, down ? TRUE : FALSE));
}

void MutterInputSink::Key(uint16_t vk, uint16_t, bool up, bool) {
  const auto keysym = static_cast<uint32_t>(x11::KeysymForVk(vk));
  std::lock_guard lock(mu_);
  if (Ready() && keysym != 0) KeysymLocked(keysym, !up);
}

void MutterInputSink::LegacyKey(uint8_t vk, bool up) { Key(vk, 0, up, false); }

void MutterInputSink::Unicode(const std::vector<uint16_t>& units) {
  std::lock_guard lock(mu_);
  if (!Ready()) return;
  for (std::size_t i = 0; i < units.size(); ++i) {
    char32_t cp = units[i];
    if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < units.size() && units[i + 1] >= 0xDC00 && units[i + 1] <= 0xDFFF) {
      cp = 0x10000 + ((cp - 0xD800) << 10) + (units[i + 1] - 0xDC00);
      ++i;
    }
    const auto keysym = static_cast<uint32_t>(x11::KeysymForCodePoint(cp));
    if (keysym == 0) continue;
    // Mutter finds the key, adding Shift where the layout wants it.
    KeysymLocked(keysym, true);
    KeysymLocked(keysym, false);
  }
}

int16_t MutterInputSink::LayoutKey(char c) {
  auto byte = static_cast<unsigned char>(c);
  if (byte >= 0x80) return -1;
  const auto keysym = static_cast<uint32_t>(x11::KeysymForCodePoint(byte));
  // The key in keysym form: Mutter finds it on its layout, so the key's own virtual key
  // does, with Shift only where a US layout has the character on a second level.
  std::lock_guard lock(mu_);
  auto key = keymap_.Carrying(keysym);
  if (!key) return -1;
  uint16_t vk = x11::VkForKeysym(key->level0);
  if (vk == 0) return -1;
  return static_cast<int16_t>(vk | (key->level0 != keysym ? 0x100 : 0));
}

uint16_t MutterInputSink::ScanCode(uint8_t vk) {
  std::lock_guard lock(mu_);
  auto key = keymap_.Unshifted(static_cast<uint32_t>(x11::KeysymForVk(vk)));
  return key ? static_cast<uint16_t>(key->code) : 0;
}

}  // namespace orvane::input::mutter
