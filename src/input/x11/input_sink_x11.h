#pragma once
// The input sink over X11: XTest for buttons, wheel, keys and motion, XQueryPointer for the
// cursor, the keyboard mapping for the layout look-ups. The sink owns one connection to the
// display and serialises every use of it with its own lock.
#include <X11/Xlib.h>

#include <array>
#include <map>
#include <mutex>
#include <vector>

#include "input/input_sink.h"

namespace orvane::input::x11 {

// A wheel turn of this amount is one click of the wheel buttons.
inline constexpr int32_t kWheelClick = 120;
// Clicks sent for one wheel call at most (a larger turn would flood the server).
inline constexpr int64_t kMaxWheelClicks = 1000;
// Keycodes without symbols that typing borrows, at most.
inline constexpr std::size_t kMaxSpareKeycodes = 8;

class X11InputSink final : public InputSink {
 public:
  // Opens a connection to `displayName` (nullptr: $DISPLAY). Without a display or without
  // the XTest extension the reason is logged once and every call does nothing (the cursor
  // reads as 0,0).
  explicit X11InputSink(const char* displayName = nullptr);
  ~X11InputSink() override;
  X11InputSink(const X11InputSink&) = delete;
  X11InputSink& operator=(const X11InputSink&) = delete;

  bool Ready() const { return dpy_ != nullptr; }

  std::optional<CursorPosition> CursorPos() override;
  void SetCursorPos(int32_t x, int32_t y) override;
  // X reports no per-window scale to an input client: always 96 (scale 1).
  uint32_t ForegroundDpi() override;
  void Button(MouseButton button, bool down) override;
  // Whole clicks of buttons 4/5 (vertical) or 6/7 (horizontal); the part of a turn short
  // of a click is kept for the next call on the same axis.
  void Wheel(bool horizontal, int32_t amount) override;
  void Key(uint16_t vk, uint16_t scan, bool up, bool extended) override;
  // Each character is tapped on the key that carries it unshifted, or else on a spare
  // keycode bound to its keysym. Spare bindings are reused in turn and all removed again
  // when the sink ends; a binding stays in place after its tap so that a client reading the
  // keyboard mapping late still sees the character it was sent.
  void Unicode(const std::vector<uint16_t>& units) override;
  void LegacyKey(uint8_t vk, bool up) override;
  int16_t LayoutKey(char c) override;
  uint16_t ScanCode(uint8_t vk) override;

 private:
  void KeyEventLocked(uint16_t vk, bool up);
  void TapKeysymLocked(KeySym ks);
  KeyCode BindSpareLocked(KeySym ks);
  KeySym LevelSymLocked(KeyCode kc, int level);

  std::mutex mu_;
  Display* dpy_ = nullptr;
  Window root_ = 0;
  std::array<int64_t, 2> wheelRem_{};  // vertical, horizontal
  struct Spare {
    KeyCode code;
    KeySym bound;
  };
  std::vector<Spare> spares_;
  std::size_t nextSpare_ = 0;
  bool noSpareLogged_ = false;
  std::map<uint16_t, KeyCode> heldOnSpare_;  // virtual keys pressed on a spare keycode
};

}  // namespace orvane::input::x11
