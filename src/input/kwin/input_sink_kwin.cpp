#include "input/kwin/input_sink_kwin.h"

#include <linux/input-event-codes.h>
#include <xkbcommon/xkbcommon-keysyms.h>

#include <algorithm>

#include "fake-input-client.h"
#include "input/text.h"
#include "input/x11/keysym_table.h"
#include "support/log.h"

namespace orvane::input::kwin {

namespace {

// The version whose requests the sink uses (keyboard_key came with 4).
constexpr uint32_t kVersion = 4;
// A wheel turn of this amount is one notch, of this scroll distance.
constexpr int32_t kNotchDistance = 15;

}  // namespace

bool KwinInputSink::Offered(const wayland::WaylandConnection& c) {
  return c.Offers(org_kde_kwin_fake_input_interface.name);
}

KwinInputSink::KwinInputSink(std::unique_ptr<wayland::WaylandConnection> connection,
                             std::unique_ptr<wayland::PasteClipboard> clipboard)
    : connection_(std::move(connection)), clipboard_(std::move(clipboard)) {
  std::lock_guard lock(mu_);
  input_ = static_cast<org_kde_kwin_fake_input*>(connection_->Bind(org_kde_kwin_fake_input_interface, kVersion));
  keys_ = connection_->BoundVersion(org_kde_kwin_fake_input_interface.name) >= 4;
  org_kde_kwin_fake_input_authenticate(input_, "Orvane Server", "A phone acts as the pointer and keyboard");
  // KWin reads the key codes through its layout, and tells it (and its changes) to every
  // keyboard of every client; the sink's keyboard never has the focus.
  seat_ = static_cast<wl_seat*>(connection_->Bind(wl_seat_interface, 1));
  layout_.Watch(seat_);
  if (!connection_->Roundtrip()) {
    failed_ = true;
    log::Printf("input: KWin refused its fake input (%s); pointer and keyboard commands do nothing",
                connection_->Failure().c_str());
    return;
  }
  if (!keys_) {
    log::Line("input: this KWin's fake input carries no keys; key commands do nothing");
  } else if (clipboard_ != nullptr) {
    log::Line("input: characters KWin's keyboard layout cannot type are pasted through the clipboard (Ctrl+V), "
              "its earlier content put back");
  } else {
    log::Line("input: KWin offers no clipboard control; characters its keyboard layout cannot type are dropped");
  }
}

KwinInputSink::~KwinInputSink() {
  std::lock_guard lock(mu_);
  if (seat_ != nullptr) wl_seat_destroy(seat_);
  if (input_ != nullptr) org_kde_kwin_fake_input_destroy(input_);
  connection_->Flush();
}

void KwinInputSink::FlushLocked() {
  if (failed_ || connection_->Flush()) return;
  failed_ = true;
  log::Printf("input: the Wayland connection failed (%s); pointer and keyboard commands do nothing",
              connection_->Failure().c_str());
}

void KwinInputSink::MoveBy(int32_t dx, int32_t dy) {
  std::lock_guard lock(mu_);
  if (!UsableLocked()) return;
  const auto step = [](int32_t v) { return wl_fixed_from_int(std::clamp(v, -kMaxMotionStep, kMaxMotionStep)); };
  org_kde_kwin_fake_input_pointer_motion(input_, step(dx), step(dy));
  FlushLocked();
}

void KwinInputSink::Button(MouseButton button, bool down) {
  uint32_t code = button == MouseButton::Right ? BTN_RIGHT : button == MouseButton::Middle ? BTN_MIDDLE : BTN_LEFT;
  std::lock_guard lock(mu_);
  if (!UsableLocked()) return;
  org_kde_kwin_fake_input_button(input_, code,
                                 down ? WL_POINTER_BUTTON_STATE_PRESSED : WL_POINTER_BUTTON_STATE_RELEASED);
  FlushLocked();
}

void KwinInputSink::Wheel(bool horizontal, int32_t amount) {
  std::lock_guard lock(mu_);
  if (!UsableLocked() || amount == 0) return;
  const int32_t n = wheel_.Take(horizontal, amount);
  if (n == 0) return;
  org_kde_kwin_fake_input_axis(input_, horizontal ? WL_POINTER_AXIS_HORIZONTAL_SCROLL : WL_POINTER_AXIS_VERTICAL_SCROLL,
                               wl_fixed_from_int(n * kNotchDistance));
  FlushLocked();
}

std::optional<wayland::LayoutKey> KwinInputSink::FindLocked(uint32_t keysym) {
  // A change of layout that came since the last command is read first.
  connection_->Flush();
  if (layout_.Loaded()) return layout_.Find(keysym);
  auto key = keymap_.Carrying(keysym);
  if (!key) return std::nullopt;
  return wayland::LayoutKey{key->code, key->level0 != keysym, key->level0};
}

void KwinInputSink::KeyEventLocked(uint16_t vk, bool up) {
  if (!keys_) return;
  const auto keysym = static_cast<uint32_t>(x11::KeysymForVk(vk));
  // A named key's code; keys the layout lacks (F13 and up, say) keep a US keyboard's code.
  // Shift, where the layout wants it, has been pressed by the caller (LayoutKey).
  std::optional<uint32_t> code;
  if (auto key = FindLocked(keysym)) code = key->code;
  else if (auto us = keymap_.Unshifted(keysym)) code = us->code;
  if (!code) return;
  org_kde_kwin_fake_input_keyboard_key(input_, *code,
                                       up ? WL_KEYBOARD_KEY_STATE_RELEASED : WL_KEYBOARD_KEY_STATE_PRESSED);
  FlushLocked();
}

void KwinInputSink::Key(uint16_t vk, uint16_t, bool up, bool) {
  std::lock_guard lock(mu_);
  if (UsableLocked()) KeyEventLocked(vk, up);
}

void KwinInputSink::LegacyKey(uint8_t vk, bool up) {
  std::lock_guard lock(mu_);
  if (UsableLocked()) KeyEventLocked(vk, up);
}

void KwinInputSink::TapLocked(uint32_t code) {
  org_kde_kwin_fake_input_keyboard_key(input_, code, WL_KEYBOARD_KEY_STATE_PRESSED);
  org_kde_kwin_fake_input_keyboard_key(input_, code, WL_KEYBOARD_KEY_STATE_RELEASED);
}

bool KwinInputSink::PasteLocked(std::u32string_view chars) {
  if (clipboard_ == nullptr) {
    if (!droppedLogged_) {
      droppedLogged_ = true;
      log::Printf("input: KWin's fake input types only what the keyboard layout types with Shift at most; "
                  "U+%04X and any such character after it are dropped",
                  static_cast<unsigned>(chars.front()));
    }
    return false;
  }
  FlushLocked();  // the keys before the run come first
  if (!clipboard_->Offer(ToUtf8(chars))) {
    if (!refusedLogged_) {
      refusedLogged_ = true;
      log::Line("input: KWin refused the clipboard; characters its keyboard layout cannot type are dropped");
    }
    return false;
  }
  // Ctrl+V on the keys that type Control and v in KWin's layout.
  auto control = FindLocked(XKB_KEY_Control_L);
  auto v = FindLocked(XKB_KEY_v);
  const uint32_t controlCode = control ? control->code : KEY_LEFTCTRL;
  clipboard_->Pasting();
  org_kde_kwin_fake_input_keyboard_key(input_, controlCode, WL_KEYBOARD_KEY_STATE_PRESSED);
  TapLocked(v && !v->shift ? v->code : KEY_V);
  org_kde_kwin_fake_input_keyboard_key(input_, controlCode, WL_KEYBOARD_KEY_STATE_RELEASED);
  FlushLocked();
  return clipboard_->AwaitReadAndRestore(wayland::kPasteReadTimeout);
}

void KwinInputSink::Unicode(const std::vector<uint16_t>& units) {
  std::lock_guard lock(mu_);
  if (!UsableLocked() || !keys_) return;
  const auto typeable = [this](char32_t cp) {
    auto keysym = static_cast<uint32_t>(x11::KeysymForCodePoint(cp));
    return keysym != 0 && FindLocked(keysym).has_value();
  };
  const auto paste = [this](const std::u32string& chars) { return PasteLocked(chars); };
  const auto type = [this](char32_t cp) {
    auto key = FindLocked(static_cast<uint32_t>(x11::KeysymForCodePoint(cp)));
    if (!key) return;
    if (!key->shift) {
      TapLocked(key->code);
      return;
    }
    org_kde_kwin_fake_input_keyboard_key(input_, KEY_LEFTSHIFT, WL_KEYBOARD_KEY_STATE_PRESSED);
    TapLocked(key->code);
    org_kde_kwin_fake_input_keyboard_key(input_, KEY_LEFTSHIFT, WL_KEYBOARD_KEY_STATE_RELEASED);
  };
  wayland::TypeText(units, typeable, paste, type);
  FlushLocked();
}

int16_t KwinInputSink::LayoutKey(char c) {
  auto byte = static_cast<unsigned char>(c);
  if (byte >= 0x80) return -1;
  auto keysym = static_cast<uint32_t>(x11::KeysymForCodePoint(byte));
  std::lock_guard lock(mu_);
  auto key = FindLocked(keysym);
  if (!key) return -1;
  // The virtual key whose keysym Key finds on the same key: the character's own where the
  // vocabulary has it (a digit typed with Shift on a French layout), else the key's unshifted one.
  uint16_t vk = x11::VkForKeysym(keysym);
  if (vk == 0) vk = x11::VkForKeysym(key->base);
  if (vk == 0) return -1;
  return static_cast<int16_t>(vk | (key->shift ? 0x100 : 0));
}

uint16_t KwinInputSink::ScanCode(uint8_t vk) {
  std::lock_guard lock(mu_);
  auto key = FindLocked(static_cast<uint32_t>(x11::KeysymForVk(vk)));
  return key ? static_cast<uint16_t>(key->code) : 0;
}

}  // namespace orvane::input::kwin
