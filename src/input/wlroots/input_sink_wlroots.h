#pragma once
// The input sink on Wayland compositors built on wlroots (sway, Hyprland, river, labwc...):
// a zwlr_virtual_pointer_v1 for motion, buttons and the wheel, a zwp_virtual_keyboard_v1
// with the program's own keyboard map (keymap.h) for keys and typed text. Both devices are
// made at start and kept for the program's life: a device made at the moment of use loses
// its first events. The compositor tells no client where the pointer is, so the sink takes
// relative moves only (ReadsCursor is false). Every use of the connection is serialised by
// the sink's own lock.
#include <array>
#include <memory>
#include <mutex>
#include <set>

#include "input/input_sink.h"
#include "input/wayland/keymap.h"
#include "input/wayland/wayland_connection.h"
#include "input/wayland/wheel_notches.h"

struct wl_seat;
struct zwlr_virtual_pointer_manager_v1;
struct zwlr_virtual_pointer_v1;
struct zwp_virtual_keyboard_manager_v1;
struct zwp_virtual_keyboard_v1;

namespace orvane::input::wlroots {

// The scroll distance of one notch, as wheels report it.
inline constexpr int32_t kNotchDistance = 15;
// The largest motion sent in one event, either way (wider than any desktop; the fixed-point
// motion of the protocol holds 2^23).
inline constexpr int32_t kMaxMotionStep = 1 << 20;

class WlrootsInputSink final : public InputSink {
 public:
  // Makes the devices on the connection, which must offer both managers and a seat.
  explicit WlrootsInputSink(std::unique_ptr<wayland::WaylandConnection> connection);
  ~WlrootsInputSink() override;
  WlrootsInputSink(const WlrootsInputSink&) = delete;
  WlrootsInputSink& operator=(const WlrootsInputSink&) = delete;

  std::optional<CursorPosition> CursorPos() override { return std::nullopt; }
  void SetCursorPos(int32_t, int32_t) override {}
  bool ReadsCursor() override { return false; }
  void MoveBy(int32_t dx, int32_t dy) override;
  uint32_t PointerDpi() override { return 96; }
  void Button(MouseButton button, bool down) override;
  // Whole notches; the part of a turn short of a notch is kept for the next call on the
  // same axis.
  void Wheel(bool horizontal, int32_t amount) override;
  void Key(uint16_t vk, uint16_t scan, bool up, bool extended) override;
  // Each character tapped on the key that types it unshifted, or on a spare key bound to it.
  void Unicode(const std::vector<uint16_t>& units) override;
  void LegacyKey(uint8_t vk, bool up) override;
  int16_t LayoutKey(char c) override;
  uint16_t ScanCode(uint8_t vk) override;

 private:
  bool UsableLocked();
  void SendKeymapLocked();
  void KeyEventLocked(uint16_t vk, bool up);
  void TapLocked(uint32_t code);
  void FlushLocked();

  std::mutex mu_;
  std::unique_ptr<wayland::WaylandConnection> connection_;
  wl_seat* seat_ = nullptr;
  zwlr_virtual_pointer_manager_v1* pointerManager_ = nullptr;
  zwp_virtual_keyboard_manager_v1* keyboardManager_ = nullptr;
  zwlr_virtual_pointer_v1* pointer_ = nullptr;
  zwp_virtual_keyboard_v1* keyboard_ = nullptr;
  wayland::Keymap keymap_;
  wayland::WheelNotches wheel_;
  std::set<uint32_t> heldModifierKeys_;
  uint32_t modifiers_ = 0;
  bool failed_ = false;
};

}  // namespace orvane::input::wlroots
