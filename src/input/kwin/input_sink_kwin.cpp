#include "input/kwin/input_sink_kwin.h"

#include <linux/input-event-codes.h>

#include <algorithm>

#include "fake-input-client.h"
#include "input/x11/keysym_table.h"
#include "support/log.h"

namespace orvane::input::kwin {

namespace {

// The version whose requests the sink uses (keyboard_key came with 4).
constexpr uint32_t kVersion = 4;
// A wheel turn of this amount is one notch, of this scroll distance.
constexpr int32_t kWheelNotch = 120;
constexpr int32_t kNotchDistance = 15;

}  // namespace

bool KwinInputSink::Offered(const wayland::WaylandConnection& c) {
  return c.Offers(org_kde_kwin_fake_input_interface.name);
}

KwinInputSink::KwinInputSink(std::unique_ptr<wayland::WaylandConnection> connection)
    : connection_(std::move(connection)) {
  std::lock_guard lock(mu_);
  input_ = static_cast<org_kde_kwin_fake_input*>(connection_->Bind(org_kde_kwin_fake_input_interface, kVersion));
  keys_ = connection_->BoundVersion(org_kde_kwin_fake_input_interface.name) >= 4;
  org_kde_kwin_fake_input_authenticate(input_, "Orvane Server", "A phone acts as the pointer and keyboard");
  if (!connection_->Roundtrip()) {
    failed_ = true;
    log::Printf("input: KWin refused its fake input (%s); pointer and keyboard commands do nothing",
                connection_->Failure().c_str());
    return;
  }
  if (!keys_) log::Line("input: this KWin's fake input carries no keys; key commands do nothing");
}

KwinInputSink::~KwinInputSink() {
  std::lock_guard lock(mu_);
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
  int64_t& rem = wheelRem_[horizontal ? 1 : 0];
  rem += amount;
  int64_t notches = rem / kWheelNotch;
  rem -= notches * kWheelNotch;
  if (notches == 0) return;
  notches = std::clamp(notches, -kMaxWheelNotches, kMaxWheelNotches);
  // Vertical: a positive turn is away from the user, which scrolls up (negative here).
  const auto n = static_cast<int32_t>(horizontal ? notches : -notches);
  org_kde_kwin_fake_input_axis(input_, horizontal ? WL_POINTER_AXIS_HORIZONTAL_SCROLL : WL_POINTER_AXIS_VERTICAL_SCROLL,
                               wl_fixed_from_int(n * kNotchDistance));
  FlushLocked();
}

void KwinInputSink::KeyEventLocked(uint16_t vk, bool up) {
  if (!keys_) return;
  auto key = keymap_.Unshifted(static_cast<uint32_t>(x11::KeysymForVk(vk)));
  if (!key) return;
  org_kde_kwin_fake_input_keyboard_key(input_, key->code,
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

void KwinInputSink::Unicode(const std::vector<uint16_t>& units) {
  std::lock_guard lock(mu_);
  if (!UsableLocked() || !keys_) return;
  const auto tap = [this](uint32_t code) {
    org_kde_kwin_fake_input_keyboard_key(input_, code, WL_KEYBOARD_KEY_STATE_PRESSED);
    org_kde_kwin_fake_input_keyboard_key(input_, code, WL_KEYBOARD_KEY_STATE_RELEASED);
  };
  const uint32_t shift = keymap_.Unshifted(static_cast<uint32_t>(x11::KeysymForVk(160)))->code;
  for (std::size_t i = 0; i < units.size(); ++i) {
    char32_t cp = units[i];
    if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < units.size() && units[i + 1] >= 0xDC00 && units[i + 1] <= 0xDFFF) {
      cp = 0x10000 + ((cp - 0xD800) << 10) + (units[i + 1] - 0xDC00);
      ++i;
    }
    auto keysym = static_cast<uint32_t>(x11::KeysymForCodePoint(cp));
    auto key = keysym != 0 ? keymap_.Carrying(keysym) : std::nullopt;
    if (!key) {
      if (!droppedLogged_) {
        droppedLogged_ = true;
        log::Printf("input: KWin's fake input types only what a US keyboard layout types; U+%04X and any "
                    "such character after it are dropped",
                    static_cast<unsigned>(cp));
      }
      continue;
    }
    if (key->level0 == keysym) {
      tap(key->code);
      continue;
    }
    org_kde_kwin_fake_input_keyboard_key(input_, shift, WL_KEYBOARD_KEY_STATE_PRESSED);
    tap(key->code);
    org_kde_kwin_fake_input_keyboard_key(input_, shift, WL_KEYBOARD_KEY_STATE_RELEASED);
  }
  FlushLocked();
}

int16_t KwinInputSink::LayoutKey(char c) {
  auto byte = static_cast<unsigned char>(c);
  if (byte >= 0x80) return -1;
  auto keysym = static_cast<uint32_t>(x11::KeysymForCodePoint(byte));
  std::lock_guard lock(mu_);
  auto key = keymap_.Carrying(keysym);
  if (!key) return -1;
  uint16_t vk = x11::VkForKeysym(key->level0);
  if (vk == 0) return -1;
  return static_cast<int16_t>(vk | (key->level0 != keysym ? 0x100 : 0));
}

uint16_t KwinInputSink::ScanCode(uint8_t vk) {
  std::lock_guard lock(mu_);
  auto key = keymap_.Unshifted(static_cast<uint32_t>(x11::KeysymForVk(vk)));
  return key ? static_cast<uint16_t>(key->code) : 0;
}

}  // namespace orvane::input::kwin
