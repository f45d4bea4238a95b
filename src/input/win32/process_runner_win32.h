#pragma once
// Starts a program by its full path, or found on %PATH%, with CreateProcessW and waits for
// it, for a bounded time.
#include <cstdint>
#include <optional>
#include <string>

#include "input/win32/brightness_win32.h"

namespace orvane::input::win32 {

// How long a started program may run before it is ended and the run fails.
inline constexpr uint32_t kProcessTimeoutMs = 15000;

class Win32ProcessRunner final : public ProcessRunner {
 public:
  explicit Win32ProcessRunner(uint32_t timeoutMs = kProcessTimeoutMs) : timeoutMs_(timeoutMs) {}
  Error Run(const std::string& program, const std::vector<std::string>& args) override;

 private:
  uint32_t timeoutMs_;
};

// The program's full path from the absolute folders of %PATH%, or an error when it is in
// none. A relative entry (".", "bin", "\\tools" without a drive) is skipped: it would name
// a folder that depends on the current one.
Result<std::wstring> FindOnPath(const std::string& program);

// `relative` under the system folder (C:\Windows\System32), or nothing if the system does
// not say where that is.
std::optional<std::string> SystemProgramPath(const std::string& relative);

}  // namespace orvane::input::win32
