/*
 * Converts between UTF-8 and UTF-16 and wraps the Windows calls for error texts, host name,
 * executable path and environment. The sys functions take and return UTF-8: they widen what they
 * pass to a W call and narrow what comes back. Each conversion makes two calls, the first asking
 * for the size and the second filling a string of that size.
 */
#include <windows.h>

#include <vector>

#include "support/system.h"
#include "support/win32/utf16.h"

namespace orvane::win32 {

std::wstring Widen(std::string_view utf8) {
  // A length of zero is an error to the call, so empty text returns early.
  if (utf8.empty()) return {};
  int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  // The input length is explicit, so n counts no ending zero.
  std::wstring out(static_cast<size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), out.data(), n);
  return out;
}

std::string Narrow(std::wstring_view utf16) {
  if (utf16.empty()) return {};
  int n = WideCharToMultiByte(CP_UTF8, 0, utf16.data(), static_cast<int>(utf16.size()), nullptr, 0,
                              nullptr, nullptr);
  std::string out(static_cast<size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, utf16.data(), static_cast<int>(utf16.size()), out.data(), n,
                      nullptr, nullptr);
  return out;
}

std::string ErrorText(DWORD code) {
  wchar_t* buf = nullptr;
  // The system allocates the text and stores its address in buf, hence the cast; LocalFree gives
  // it back.
  DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                               FORMAT_MESSAGE_IGNORE_INSERTS,
                           nullptr, code, 0, reinterpret_cast<wchar_t*>(&buf), 0, nullptr);
  std::string text;
  if (n > 0 && buf) {
    std::wstring_view w(buf, n);
    // "Access is denied.\r\n" loses its ending here and becomes "access is denied" below.
    while (!w.empty() && (w.back() == L'\n' || w.back() == L'\r' || w.back() == L' ' || w.back() == L'.'))
      w.remove_suffix(1);
    text = Narrow(w);
  }
  if (buf) LocalFree(buf);
  if (text.empty()) text = "system error " + std::to_string(code);
  // Error texts are lower-case phrases.
  if (!text.empty() && text[0] >= 'A' && text[0] <= 'Z') text[0] = static_cast<char>(text[0] - 'A' + 'a');
  return text;
}

}  // namespace orvane::win32

namespace orvane::sys {

std::optional<std::string> HostName() {
  wchar_t buf[256];
  DWORD size = 256;
  if (!GetComputerNameExW(ComputerNamePhysicalDnsHostname, buf, &size) || size == 0) return std::nullopt;
  return win32::Narrow(std::wstring_view(buf, size));
}

std::string ExecutablePath() {
  std::vector<wchar_t> buf(MAX_PATH);
  for (;;) {
    DWORD n = GetModuleFileNameW(nullptr, buf.data(), static_cast<DWORD>(buf.size()));
    if (n == 0) return {};
    // A result as long as the buffer means the path was cut off. The buffer doubles from 260 up to
    // 33280, and a path that does not fit there gives an empty string.
    if (n < buf.size()) return win32::Narrow(std::wstring_view(buf.data(), n));
    if (buf.size() >= 32768) return {};
    buf.resize(buf.size() * 2);
  }
}

std::optional<std::string> GetEnv(std::string_view name) {
  std::wstring wname = win32::Widen(name);
  DWORD n = GetEnvironmentVariableW(wname.c_str(), nullptr, 0);
  if (n == 0) return std::nullopt;
  std::wstring value(n, L'\0');
  n = GetEnvironmentVariableW(wname.c_str(), value.data(), n);
  // The first count includes the ending zero, the second does not: "abc" gives 4, then 3.
  value.resize(n);
  return win32::Narrow(value);
}

bool SetEnv(std::string_view name, std::string_view value) {
  std::wstring wname = win32::Widen(name), wvalue = win32::Widen(value);
  bool ok = SetEnvironmentVariableW(wname.c_str(), wvalue.c_str()) != 0;
  // Keep the C runtime's copy in step, for getenv users.
  ok = (_wputenv_s(wname.c_str(), wvalue.c_str()) == 0) && ok;
  return ok;
}

bool UnsetEnv(std::string_view name) {
  std::wstring wname = win32::Widen(name);
  bool ok = SetEnvironmentVariableW(wname.c_str(), nullptr) != 0;
  // An empty value removes the variable from the C runtime's copy.
  _wputenv_s(wname.c_str(), L"");
  return ok;
}

}  // namespace orvane::sys
