#include "input/wlroots/input_sink_wlroots.h"

#include <linux/input-event-codes.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>

#include "input/x11/keysym_table.h"
#include "support/log.h"
#include "virtual-keyboard-unstable-v1-client.h"
#include "wlr-virtual-pointer-unstable-v1-client.h"

namespace orvane::input::wlroots {

namespace {

// Event times: milliseconds of the monotonic clock, as input devices stamp them.
uint32_t NowMs() {
  using namespace std::chrono;
  return static_cast<uint32_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

}  // namespace

WlrootsInputSink::WlrootsInputSink(std::unique_ptr<wayland::WaylandConnection> connection)
    : connection_(std::move(connection)) {
  std::lock_guard lock(mu_);
  seat_ = static_cast<wl_seat*>(connection_->Bind(wl_seat_interface, 1));
  pointerManager_ = static_cast<zwlr_virtual_pointer_manager_v1*>(
      connection_->Bind(zwlr_virtual_pointer_manager_v1_interface, 1));
  keyboardManager_ = static_cast<zwp_virtual_keyboard_manager_v1*>(
      connection_->Bind(zwp_virtual_keyboard_manager_v1_interface, 1));
  pointer_ = zwlr_virtual_pointer_manager_v1_create_virtual_pointer(pointerManager_, seat_);
  keyboard_ = zwp_virtual_keyboard_manager_v1_create_virtual_keyboard(keyboardManager_, seat_);
  SendKeymapLocked();
  // The devices exist in the seat before the first command arrives.
  if (!connection_->Roundtrip()) {
    failed_ = true;
    log::Printf("input: the compositor refused the virtual pointer or keyboard (%s); pointer and keyboard "
                "commands do nothing",
                connection_->Failure().c_str());
  }
}

WlrootsInputSink::~WlrootsInputSink() {
  std::lock_guard lock(mu_);
  if (keyboard_ != nullptr) zwp_virtual_keyboard_v1_destroy(keyboard_);
  if (pointer_ != nullptr) zwlr_virtual_pointer_v1_destroy(pointer_);
  if (keyboardManager_ != nullptr) zwp_virtual_keyboard_manager_v1_destroy(keyboardManager_);
  if (pointerManager_ != nullptr) zwlr_virtual_pointer_manager_v1_destroy(pointerManager_);
  if (seat_ != nullptr) wl_seat_destroy(seat_);
  connection_->Flush();
}

bool WlrootsInputSink::UsableLocked() { return !failed_; }

void WlrootsInputSink::FlushLocked() {
  if (failed_ || connection_->Flush()) return;
  failed_ = true;
  log::Printf("input: the Wayland connection failed (%s); pointer and keyboard commands do nothing",
              connection_->Failure().c_str());
}

void WlrootsInputSink::SendKeymapLocked() {
  const std::string text = keymap_.Text();
  int fd = memfd_create("orvane-keymap", MFD_CLOEXEC);
  if (fd < 0) return;
  // The format wants the text with its terminating NUL.
  const auto size = static_cast<ssize_t>(text.size() + 1);
  if (write(fd, text.c_str(), static_cast<size_t>(size)) == size) {
    zwp_virtual_keyboard_v1_keymap(keyboard_, WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1, fd, static_cast<uint32_t>(size));
  }
  close(fd);  // the request holds its own copy
}

void WlrootsInputSink::MoveBy(int32_t dx, int32_t dy) {
  std::lock_guard lock(mu_);
  if (!UsableLocked()) return;
  const auto step = [](int32_t v) { return wl_fixed_from_int(std::clamp(v, -kMaxMotionStep, kMaxMotionStep)); };
  zwlr_virtual_pointer_v1_motion(pointer_, NowMs(), step(dx), step(dy));
  zwlr_virtual_pointer_v1_frame(pointer_);
  FlushLocked();
}

void WlrootsInputSink::Button(MouseButton button, bool down) {
  uint32_t code = button == MouseButton::Right ? BTN_RIGHT : button == MouseButton::Middle ? BTN_MIDDLE : BTN_LEFT;
  std::lock_guard lock(mu_);
  if (!UsableLocked()) return;
  zwlr_virtual_pointer_v1_button(pointer_, NowMs(), code,
                                 down ? WL_POINTER_BUTTON_STATE_PRESSED : WL_POINTER_BUTTON_STATE_RELEASED);
  zwlr_virtual_pointer_v1_frame(pointer_);
  FlushLocked();
}

void WlrootsInputSink::Wheel(bool horizontal, int32_t amount) {
  std::lock_guard lock(mu_);
  if (!UsableLocked() || amount == 0) return;
  const int32_t n = wheel_.Take(horizontal, amount);
  if (n == 0) return;
  const uint32_t axis = horizontal ? WL_POINTER_AXIS_HORIZONTAL_SCROLL : WL_POINTER_AXIS_VERTICAL_SCROLL;
  zwlr_virtual_pointer_v1_axis_source(pointer_, WL_POINTER_AXIS_SOURCE_WHEEL);
  zwlr_virtual_pointer_v1_axis_discrete(pointer_, NowMs(), axis, wl_fixed_from_int(n * kNotchDistance), n);
  zwlr_virtual_pointer_v1_frame(pointer_);
  FlushLocked();
}

void WlrootsInputSink::KeyEventLocked(uint16_t vk, bool up) {
  auto key = keymap_.Unshifted(static_cast<uint32_t>(x11::KeysymForVk(vk)));
  if (!key) return;
  zwp_virtual_keyboard_v1_key(keyboard_, NowMs(), key->code,
                              up ? WL_KEYBOARD_KEY_STATE_RELEASED : WL_KEYBOARD_KEY_STATE_PRESSED);
  if (key->modifier != 0) {
    // The compositor takes a virtual keyboard's modifier state as the client says it.
    if (up) heldModifierKeys_.erase(key->code);
    else heldModifierKeys_.insert(key->code);
    uint32_t mods = 0;
    for (const auto& k : keymap_.BaseKeys()) {
      if (heldModifierKeys_.contains(k.code)) mods |= k.modifier;
    }
    if (mods != modifiers_) {
      modifiers_ = mods;
      zwp_virtual_keyboard_v1_modifiers(keyboard_, modifiers_, 0, 0, 0);
    }
  }
  FlushLocked();
}

void WlrootsInputSink::Key(uint16_t vk, uint16_t, bool up, bool) {
  std::lock_guard lock(mu_);
  if (UsableLocked()) KeyEventLocked(vk, up);
}

void WlrootsInputSink::LegacyKey(uint8_t vk, bool up) {
  std::lock_guard lock(mu_);
  if (UsableLocked()) KeyEventLocked(vk, up);
}

void WlrootsInputSink::TapLocked(uint32_t code) {
  zwp_virtual_keyboard_v1_key(keyboard_, NowMs(), code, WL_KEYBOARD_KEY_STATE_PRESSED);
  zwp_virtual_keyboard_v1_key(keyboard_, NowMs(), code, WL_KEYBOARD_KEY_STATE_RELEASED);
}

void WlrootsInputSink::Unicode(const std::vector<uint16_t>& units) {
  std::lock_guard lock(mu_);
  if (!UsableLocked()) return;
  for (std::size_t i = 0; i < units.size(); ++i) {
    char32_t cp = units[i];
    if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < units.size() && units[i + 1] >= 0xDC00 && units[i + 1] <= 0xDFFF) {
      cp = 0x10000 + ((cp - 0xD800) << 10) + (units[i + 1] - 0xDC00);
      ++i;
    }
    auto keysym = static_cast<uint32_t>(x11::KeysymForCodePoint(cp));  // a lone surrogate has none
    if (keysym == 0) continue;
    bool changed = false;
    uint32_t code = keymap_.KeyFor(keysym, changed);
    if (code == 0) continue;
    // A new map reaches every client before the key that needs it: they come in order.
    if (changed) SendKeymapLocked();
    TapLocked(code);
  }
  FlushLocked();
}

int16_t WlrootsInputSink::LayoutKey(char c) {
  auto byte = static_cast<unsigned char>(c);
  if (byte >= 0x80) return -1;  // not a character on its own
  auto keysym = static_cast<uint32_t>(x11::KeysymForCodePoint(byte));
  std::lock_guard lock(mu_);
  auto key = keymap_.Carrying(keysym);
  if (!key) return -1;
  uint16_t vk = x11::VkForKeysym(key->level0);
  if (vk == 0) return -1;
  bool shifted = key->level0 != keysym;
  // LayoutKey's form: the virtual key in the low byte, Shift as bit 0 of the high byte.
  return static_cast<int16_t>(vk | (shifted ? 0x100 : 0));
}

uint16_t WlrootsInputSink::ScanCode(uint8_t vk) {
  std::lock_guard lock(mu_);
  auto key = keymap_.Unshifted(static_cast<uint32_t>(x11::KeysymForVk(vk)));
  return key ? static_cast<uint16_t>(key->code) : 0;
}

}  // namespace orvane::input::wlroots
