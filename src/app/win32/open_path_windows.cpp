#include <windows.h>
#include <objbase.h>
#include <shellapi.h>

#include <thread>

#include "app/open_path.h"
#include "support/log.h"
#include "support/win32/utf16.h"

namespace orvane::app {

void OpenPath(const std::string& path) {
  // Handed to the shell as one argument, never through a command interpreter, so no
  // character of a folder name (& | ^ %) can be read as command syntax. The shell wants COM
  // on the calling thread; a short-lived thread of its own keeps that out of the caller,
  // and SEE_MASK_NOASYNC makes the shell finish there before the thread ends.
  std::wstring folder = win32::Widen(path);
  std::thread([folder, path] {
    HRESULT hr = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
    SHELLEXECUTEINFOW info{};
    info.cbSize = sizeof info;
    info.fMask = SEE_MASK_NOASYNC | SEE_MASK_FLAG_NO_UI;
    info.lpVerb = L"open";
    info.lpFile = folder.c_str();
    info.nShow = SW_SHOWNORMAL;
    if (!ShellExecuteExW(&info)) {
      log::Printf("open %s failed: %s", path.c_str(), win32::ErrorText(GetLastError()).c_str());
    }
    if (SUCCEEDED(hr)) CoUninitialize();
  }).detach();
}

}  // namespace orvane::app
