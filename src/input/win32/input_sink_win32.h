#pragma once
// The input sink over Win32: SendInput, keybd_event, Get/SetCursorPos, the cursor's monitor
// DPI and the layout calls.
#include <windows.h>

#include <atomic>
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

// The system calls that can be refused; tests give stand-ins.
class InputCalls {
 public:
  virtual ~InputCalls() = default;
  // How many of the inputs Windows took.
  virtual UINT SendInput(UINT count, INPUT* inputs) = 0;
  virtual bool GetCursorPos(POINT* p) = 0;
  virtual bool SetCursorPos(int x, int y) = 0;
};
// Windows' own calls.
InputCalls& SystemInputCalls();

class Win32InputSink final : public InputSink {
 public:
  // `calls` must outlive the sink.
  explicit Win32InputSink(InputCalls& calls = SystemInputCalls()) : calls_(calls) {}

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

  InputCalls& calls_;
  std::atomic<bool> refused_{false};
};

}  // namespace orvane::input::win32
