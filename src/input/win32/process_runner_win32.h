#pragma once
// Starts a program found on %PATH% with CreateProcessW and waits for it.
#include "input/brightness.h"

namespace orvane::input::win32 {

class Win32ProcessRunner final : public ProcessRunner {
 public:
  Error Run(const std::string& program, const std::vector<std::string>& args) override;
};

// The program's full path from the folders of %PATH%, or an error when it is on none.
Result<std::wstring> FindOnPath(const std::string& program);

}  // namespace orvane::input::win32
