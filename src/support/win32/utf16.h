#pragma once
// UTF-8 <-> UTF-16 for Win32 calls, and system error texts.
#include <windows.h>

#include <string>
#include <string_view>

namespace orvane::win32 {

std::wstring Widen(std::string_view utf8);
std::string Narrow(std::wstring_view utf16);
// The system's message text for a Win32 error code, without the trailing line break.
std::string ErrorText(DWORD code);

}  // namespace orvane::win32
