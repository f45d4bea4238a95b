#include <windows.h>
#include <objbase.h>
#include <shellapi.h>

#include <thread>

#include "app/open_path.h"
#include "support/win32/utf16.h"

namespace orvane::app {

void OpenPath(const std::string& path) {
  // Handed to the shell as one argument, never through a command interpreter, so no
  // character of a folder name (& | ^ %) can be read as command syntax. The shell wants COM
  // on the calling thread; a short-lived thread of its own keeps that out of the caller.
  std::wstring folder = win32::Widen(path);
  std::thread([folder] {
    HRESULT hr = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
    ShellExecuteW(nullptr, L"open", folder.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
    if (SUCCEEDED(hr)) CoUninitialize();
  }).detach();
}

}  // namespace orvane::app
