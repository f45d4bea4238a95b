#pragma once
// The input sink over Win32: SendInput, keybd_event, Get/SetCursorPos and the layout calls.
#include "input/input_sink.h"

namespace orvane::input::win32 {

class Win32InputSink final : public InputSink {
 public:
  CursorPosition CursorPos() override;
  void SetCursorPos(int32_t x, int32_t y) override;
  uint32_t ForegroundDpi() override;
  void Button(MouseButton button, bool down) override;
  void Wheel(bool horizontal, int32_t amount) override;
  void Key(uint16_t vk, uint16_t scan, bool up, bool extended) override;
  void Unicode(const std::vector<uint16_t>& units) override;
  void LegacyKey(uint8_t vk, bool up) override;
  int16_t LayoutKey(char c) override;
  uint16_t ScanCode(uint8_t vk) override;
};

}  // namespace orvane::input::win32
