#pragma once
// The Windows side of the settings file's storage, with the waits between rename attempts
// replaceable for tests.
#include <windows.h>

#include <functional>
#include <string>
#include <string_view>

#include "config/files.h"
#include "support/result.h"

namespace orvane::config {

// An open or rename that another process's handle blocks is tried this often, this far apart.
inline constexpr int kRenameAttempts = 20;
inline constexpr DWORD kRenamePauseMs = 50;

// `attempt` (a system error code, ERROR_SUCCESS when it worked), tried again after `wait`
// while another process's handle blocks it. The last code.
DWORD RetryWhileShared(const std::function<DWORD()>& attempt, const std::function<void()>& wait);

// ReplaceFileContent with its own wait between attempts.
orvane::Error ReplaceFileContent(const std::string& path, std::string_view data, const std::function<void()>& wait);

}  // namespace orvane::config
