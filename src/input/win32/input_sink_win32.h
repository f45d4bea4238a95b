#pragma once
// The input sink over Win32: SendInput, keybd_event, Get/SetCursorPos, the cursor's monitor
// DPI and the layout calls.
#include <windows.h>

#include <atomic>
#include <functional>
#include <string>
#include <vector>

#include "input/input_sink.h"

namespace orvane::input::win32 {

// Written once when Windows starts refusing injected input or cursor calls, and once when
// it takes them again.
inline constexpr const char* kInputRefused =
    "input refused by Windows: an administrator window, the lock screen or a UAC prompt has the focus";
inline constexpr const char* kInputAcceptedAgain = "input accepted by Windows again";

// The hint written when the cursor stays in place through many writes.
extern const std::vector<std::string> kWindowsStillCursorHint;

// The system calls that can be refused; tests replace them.
struct InputCalls {
  std::function<UINT(UINT count, INPUT* inputs)> sendInput;
  std::function<bool(POINT* p)> getCursorPos;
  std::function<bool(int x, int y)> setCursorPos;
};
InputCalls SystemInputCalls();

class Win32InputSink final : public InputSink {
 public:
  explicit Win32InputSink(InputCalls calls = SystemInputCalls()) : calls_(std::move(calls)) {}

  std::optional<CursorPosition> CursorPos() override;
  void SetCursorPos(int32_t x, int32_t y) override;
  uint32_t PointerDpi() override;
  void Button(MouseButton button, bool down) override;
  void Wheel(bool horizontal, int32_t amount) override;
  void Key(uint16_t vk, uint16_t scan, bool up, bool extended) override;
  void Unicode(const std::vector<uint16_t>& units) override;
  void LegacyKey(uint8_t vk, bool up) override;
  int16_t LayoutKey(char c) override;
  uint16_t ScanCode(uint8_t vk) override;

 private:
  void Inject(std::vector<INPUT> inputs);
  // Logs the start and the end of an episode of refused calls.
  void Note(bool accepted);

  InputCalls calls_;
  std::atomic<bool> refused_{false};
};

}  // namespace orvane::input::win32
