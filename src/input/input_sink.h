#pragma once
// The desktop's input synthesis seam. Each call is one OS operation; every decision (what
// to press, in which order, the pauses, the scale factor, limits) is made by the callers
// in this folder, so a recording fake can stand in for the desktop in tests.
#include <cstdint>
#include <optional>
#include <vector>

#include "input/mouse_button.h"

namespace orvane::input {

struct CursorPosition {
  int32_t x = 0, y = 0;
};

class InputSink {
 public:
  virtual ~InputSink() = default;

  // The cursor in physical pixels of the desktop; nothing when the system refuses the read
  // (another desktop has the input).
  virtual std::optional<CursorPosition> CursorPos() = 0;
  virtual void SetCursorPos(int32_t x, int32_t y) = 0;
  // Whether the cursor can be read at all. A desktop that never tells a client where the
  // pointer is (Wayland) takes relative moves through MoveBy instead of cursor writes.
  virtual bool ReadsCursor() { return true; }
  // Moves the pointer by whole positions from wherever it is (where ReadsCursor is false).
  virtual void MoveBy(int32_t dx, int32_t dy) {
    (void)dx;
    (void)dy;
  }
  // Dots per inch of the monitor that holds the cursor; 0 when unknown.
  virtual uint32_t PointerDpi() = 0;

  // One injected mouse event at the cursor: a button going down or up, or a wheel turn
  // (vertical: positive turns away from the user; horizontal: positive tilts right).
  virtual void Button(MouseButton button, bool down) = 0;
  virtual void Wheel(bool horizontal, int32_t amount) = 0;

  // One injected keyboard event.
  virtual void Key(uint16_t vk, uint16_t scan, bool up, bool extended) = 0;
  // Each UTF-16 unit as a Unicode key press and release, all in one injection.
  virtual void Unicode(const std::vector<uint16_t>& units) = 0;
  // A key event through the older keyboard call, scan code 0 (media keys).
  virtual void LegacyKey(uint8_t vk, bool up) = 0;

  // Layout look-ups: the key and shift state that type a punctuation byte on the layout of
  // the window the user types into (-1: none), and the scan code of a virtual key.
  virtual int16_t LayoutKey(char c) = 0;
  virtual uint16_t ScanCode(uint8_t vk) = 0;
};

}  // namespace orvane::input
