#include "startup/win32/startup_windows.h"

#include <windows.h>

#include <optional>
#include <string>
#include <system_error>

#include "startup/quote_path.h"
#include "startup/win32/reg_key.h"
#include "support/win32/utf16.h"

namespace orvane::startup {

namespace {

// Errors carry the system's own message text and its code.
Error SystemError(LSTATUS status) {
  auto code = static_cast<DWORD>(status);
  return Error::Of(orvane::win32::ErrorText(code), std::error_code(static_cast<int>(code), std::system_category()));
}

const std::wstring& RunKey() {
  static const std::wstring k = orvane::win32::Widen(kRunKey);
  return k;
}
const std::wstring& ValueName() {
  static const std::wstring v = orvane::win32::Widen(kValueName);
  return v;
}
const std::wstring& LegacyValueName() {
  static const std::wstring v = orvane::win32::Widen(kLegacyValueName);
  return v;
}
const std::wstring& ApprovedKey() {
  static const std::wstring k = orvane::win32::Widen(kStartupApprovedKey);
  return k;
}

// The first byte of the StartupApproved value; nothing when there is none.
std::optional<BYTE> ApprovedState() {
  win32::RegKey key;
  if (RegOpenKeyExW(HKEY_CURRENT_USER, ApprovedKey().c_str(), 0, KEY_QUERY_VALUE, key.Out()) != ERROR_SUCCESS)
    return std::nullopt;
  BYTE data[16] = {};
  DWORD size = sizeof data, type = 0;
  LSTATUS st = RegQueryValueExW(key.Get(), ValueName().c_str(), nullptr, &type, data, &size);
  if (st != ERROR_SUCCESS || type != REG_BINARY || size == 0) return std::nullopt;
  return data[0];
}

}  // namespace

Error RunKeyManager::Enable(const std::string& executablePath) {
  win32::RegKey key;
  LSTATUS st = RegCreateKeyExW(HKEY_CURRENT_USER, RunKey().c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                               KEY_SET_VALUE, nullptr, key.Out(), nullptr);
  if (st != ERROR_SUCCESS) return SystemError(st);

  // The legacy value goes whatever happens next; its absence is no error.
  RegDeleteValueW(key.Get(), LegacyValueName().c_str());

  std::string quoted = QuoteWindowsPath(executablePath);
  // A string value ends at its first zero character, so such a path cannot be stored.
  if (quoted.find('\0') != std::string::npos) return SystemError(ERROR_INVALID_PARAMETER);
  std::wstring data = orvane::win32::Widen(quoted);
  st = RegSetValueExW(key.Get(), ValueName().c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(data.c_str()),
                      static_cast<DWORD>((data.size() + 1) * sizeof(wchar_t)));
  if (st != ERROR_SUCCESS) return SystemError(st);

  // Turned off in the startup apps: on again, the way Task Manager writes it.
  if (SwitchedOff()) {
    win32::RegKey approved;
    st = RegOpenKeyExW(HKEY_CURRENT_USER, ApprovedKey().c_str(), 0, KEY_SET_VALUE, approved.Out());
    if (st != ERROR_SUCCESS) return SystemError(st);
    const BYTE enabled[12] = {0x02};
    st = RegSetValueExW(approved.Get(), ValueName().c_str(), 0, REG_BINARY, enabled, sizeof enabled);
    if (st != ERROR_SUCCESS) return SystemError(st);
  }
  return {};
}

Error RunKeyManager::Disable() {
  win32::RegKey key;
  LSTATUS st = RegOpenKeyExW(HKEY_CURRENT_USER, RunKey().c_str(), 0, KEY_SET_VALUE, key.Out());
  if (st != ERROR_SUCCESS) return SystemError(st);
  for (const std::wstring* name : {&ValueName(), &LegacyValueName()}) {
    st = RegDeleteValueW(key.Get(), name->c_str());
    if (st == ERROR_FILE_NOT_FOUND) continue;  // not there counts as removed
    if (st != ERROR_SUCCESS) return SystemError(st);
  }
  return {};
}

bool RunKeyManager::SwitchedOff() {
  std::optional<BYTE> state = ApprovedState();
  return state && (*state & 1) != 0;
}

Result<bool> RunKeyManager::Status() {
  win32::RegKey key;
  LSTATUS st = RegOpenKeyExW(HKEY_CURRENT_USER, RunKey().c_str(), 0, KEY_QUERY_VALUE, key.Out());
  if (st == ERROR_FILE_NOT_FOUND) return false;
  if (st != ERROR_SUCCESS) return SystemError(st);
  // With null for type, data and size the call only tells whether the value exists. A legacy value
  // alone yields false.
  st = RegQueryValueExW(key.Get(), ValueName().c_str(), nullptr, nullptr, nullptr, nullptr);
  if (st == ERROR_FILE_NOT_FOUND) return false;
  if (st != ERROR_SUCCESS) return SystemError(st);
  return true;
}

}  // namespace orvane::startup
