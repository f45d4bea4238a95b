/*
 * Turns pointer and keyboard commands into calls on a GNOME remote desktop session, which the
 * constructor creates and starts and the destructor stops. Events go out one way, under mu_, after
 * a Ready() check. Text is sent as keysyms where the layout carries them and is otherwise pasted
 * through MutterClipboard with a Ctrl+V sent here. A separate thread listens for the session being
 * closed and sets closed_.
 */
#include "input/mutter/input_sink_mutter.h"

#include <linux/input-event-codes.h>
#include <xkbcommon/xkbcommon-keysyms.h>

#include <algorithm>

#include "input/text.h"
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

// Asks the bus itself whether the name has an owner, which does not start the service. No bus, or
// no answer in time, counts as not offered.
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

// Takes over the caller's reference to bus, released in the destructor. If creating or starting
// the session fails it returns early, with session_ empty and no thread or clipboard, so the
// destructor tests for each part.
MutterInputSink::MutterInputSink(GDBusConnection* bus, std::unique_ptr<wayland::WaylandConnection> wayland)
    : bus_(bus), wayland_(std::move(wayland)) {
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
  // "&o" lends a pointer into r, so the path is copied before r is released.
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
  // Each iteration blocks until something arrives, so setting stop_ is not enough to end the
  // thread: the destructor also has to wake the context.
  thread_ = std::thread([this] {
    while (!stop_) g_main_context_iteration(context_, TRUE);
  });
  // Mutter makes each virtual device at its first event: both now, so none is lost later.
  Notify("NotifyPointerMotionRelative", g_variant_new("(dd)", 0.0, 0.0));
  Notify("NotifyKeyboardKeycode", g_variant_new("(ub)", static_cast<uint32_t>(KEY_LEFTSHIFT), TRUE));
  // The release follows at once so that Shift does not stay held down in the user's session.
  Notify("NotifyKeyboardKeycode", g_variant_new("(ub)", static_cast<uint32_t>(KEY_LEFTSHIFT), FALSE));
  // Notify merely queues its messages; this waits until they have been written to the bus.
  g_dbus_connection_flush_sync(bus_, nullptr, nullptr);
  // Without a Wayland connection the layout is not watched: TypesLocked then goes by keymap_, and
  // PasteLocked sends keysyms instead of key codes.
  if (wayland_ != nullptr && wayland_->Connected()) {
    seat_ = static_cast<wl_seat*>(wayland_->Bind(wl_seat_interface, 1));
    layout_.Watch(seat_);
    wayland_->Roundtrip();
  }
  clipboard_ = std::make_unique<MutterClipboard>(bus_, session_);
  if (clipboard_->Ready()) {
    log::Line("input: characters GNOME's keyboard layout cannot type are pasted through the clipboard (Ctrl+V), "
              "its earlier content put back");
  } else {
    log::Printf("input: GNOME's remote desktop refused its clipboard (%s); characters the keyboard layout cannot "
                "type are dropped",
                clipboard_->Failure().c_str());
    // With no clipboard PasteLocked returns false at once, before any key is sent.
    clipboard_.reset();
  }
}

// The clipboard goes first, since its own destructor still calls the session over bus_. The seat
// is destroyed while wayland_, the connection it was bound on, still exists.
MutterInputSink::~MutterInputSink() {
  clipboard_.reset();
  if (seat_ != nullptr) wl_seat_destroy(seat_);
  if (bus_ == nullptr) return;
  if (context_ != nullptr) {
    // Set before the wakeup, so that the loop finds it when the blocked iteration returns. After
    // the join OnClosed can no longer be running on this object.
    stop_ = true;
    g_main_context_wakeup(context_);
    thread_.join();
    g_dbus_connection_signal_unsubscribe(bus_, closedSignal_);
    g_main_context_unref(context_);
  }
  if (Ready()) {
    // The short limit of one second keeps a Mutter that does not answer from holding up the exit.
    GVariant* r = g_dbus_connection_call_sync(bus_, kService, session_.c_str(), kSessionInterface, "Stop", nullptr,
                                              nullptr, G_DBUS_CALL_FLAGS_NONE, 1000, nullptr, nullptr);
    if (r != nullptr) g_variant_unref(r);
  }
  g_object_unref(bus_);
}

// Runs on thread_, so it just sets the flag; the clean-up is left to the destructor, as a thread
// cannot join itself.
void MutterInputSink::OnClosed(GDBusConnection*, const char*, const char*, const char*, const char*, GVariant*,
                               gpointer data) {
  static_cast<MutterInputSink*>(data)->closed_ = true;
  log::Line("input: GNOME's remote desktop closed the session; pointer and keyboard commands do nothing");
}

// Takes over a floating args. A call that Mutter refuses goes unnoticed, but messages leave in the
// order they were queued, which key presses and releases depend on.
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
  // Any button other than right and middle is sent as the left one.
  int32_t code = button == MouseButton::Right ? BTN_RIGHT : button == MouseButton::Middle ? BTN_MIDDLE : BTN_LEFT;
  std::lock_guard lock(mu_);
  if (!Ready()) return;
  Notify("NotifyPointerButton", g_variant_new("(ib)", code, down ? TRUE : FALSE));
}

void MutterInputSink::Wheel(bool horizontal, int32_t amount) {
  std::lock_guard lock(mu_);
  if (!Ready() || amount == 0) return;
  // Mutter's discrete axis takes whole steps, so the amount goes through wheel_ first; a result of
  // 0 sends nothing. Axis 1 is horizontal, 0 vertical.
  const int32_t n = wheel_.Take(horizontal, amount);
  if (n == 0) return;
  Notify("NotifyPointerAxisDiscrete", g_variant_new("(ui)", horizontal ? 1u : 0u, n));
}

// The caller holds mu_ and has checked Ready(), as for the other methods ending in Locked.
void MutterInputSink::KeysymLocked(uint32_t keysym, bool down) {
  Notify("NotifyKeyboardKeysym", g_variant_new("(ub)", keysym, down ? TRUE : FALSE));
}

// A vk without a keysym gives 0 and is dropped. The scan code and the last flag are not used, and
// up is turned round, since Mutter wants TRUE for a press.
void MutterInputSink::Key(uint16_t vk, uint16_t, bool up, bool) {
  const auto keysym = static_cast<uint32_t>(x11::KeysymForVk(vk));
  std::lock_guard lock(mu_);
  if (Ready() && keysym != 0) KeysymLocked(keysym, !up);
}

void MutterInputSink::LegacyKey(uint8_t vk, bool up) { Key(vk, 0, up, false); }

// False sends the character to the clipboard instead. The compositor's layout decides once it is
// loaded; until then the built-in keymap_ stands in.
bool MutterInputSink::TypesLocked(uint32_t keysym) {
  if (keysym == 0) return false;
  // A change of layout that came since the last command is read first.
  if (wayland_ != nullptr && wayland_->Connected()) wayland_->Flush();
  if (layout_.Loaded()) return layout_.Find(keysym).has_value();
  return keymap_.Carrying(keysym).has_value();
}

// mu_ stays held from the offer to the restore, so no other command's key can land between Ctrl
// and V. The result says whether the text was read in time.
bool MutterInputSink::PasteLocked(std::u32string_view chars) {
  if (clipboard_ == nullptr || !clipboard_->Offer(ToUtf8(chars))) return false;
  clipboard_->Pasting();
  // As key codes where the layout is known: Mutter finds a keysym in the active layout only,
  // and a Cyrillic one has no v (applications take Ctrl on the V key as Ctrl+V all the same).
  if (layout_.Loaded()) {
    auto v = layout_.Find(XKB_KEY_v);
    // On a Dvorak layout v has a code of its own, that of the key marked with a full stop on a US
    // keyboard, and that code is sent. A layout with no v, or with v behind Shift, gets KEY_V.
    const uint32_t code = v && !v->shift ? v->code : KEY_V;
    const auto key = [this](uint32_t c, bool down) {
      Notify("NotifyKeyboardKeycode", g_variant_new("(ub)", c, down ? TRUE : FALSE));
    };
    key(KEY_LEFTCTRL, true);
    key(code, true);
    key(code, false);
    key(KEY_LEFTCTRL, false);
  } else {
    KeysymLocked(XKB_KEY_Control_L, true);
    KeysymLocked(XKB_KEY_v, true);
    KeysymLocked(XKB_KEY_v, false);
    KeysymLocked(XKB_KEY_Control_L, false);
  }
  // The keys must have left before the wait starts, or its timeout would run while they were still
  // queued.
  g_dbus_connection_flush_sync(bus_, nullptr, nullptr);
  return clipboard_->AwaitReadAndRestore(wayland::kPasteReadTimeout);
}

// TypeText gets three functions: one tests a character, one pastes a run and one types a single
// character. They use the Locked methods because mu_ is already held here for the whole text.
void MutterInputSink::Unicode(const std::vector<uint16_t>& units) {
  std::lock_guard lock(mu_);
  if (!Ready()) return;
  const auto keysymOf = [](char32_t cp) { return static_cast<uint32_t>(x11::KeysymForCodePoint(cp)); };
  const auto typeable = [&](char32_t cp) { return TypesLocked(keysymOf(cp)); };
  const auto paste = [this](const std::u32string& chars) { return PasteLocked(chars); };
  // Mutter finds the key, adding Shift where the layout wants it.
  const auto type = [&](char32_t cp) {
    KeysymLocked(keysymOf(cp), true);
    KeysymLocked(keysymOf(cp), false);
  };
  wayland::TypeText(units, typeable, paste, type);
}

// Answered from keymap_ without a Ready() check, so it works without a session too; the
// compositor's own layout is not consulted. ScanCode does the same.
int16_t MutterInputSink::LayoutKey(char c) {
  std::lock_guard lock(mu_);
  return keymap_.LayoutKey(c);
}

uint16_t MutterInputSink::ScanCode(uint8_t vk) {
  std::lock_guard lock(mu_);
  return keymap_.ScanCode(vk);
}

}  // namespace orvane::input::mutter
