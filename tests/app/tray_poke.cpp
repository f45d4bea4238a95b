// Plays Windows for the tray test. `tray_poke taskbar`: a restarted taskbar: removes the
// tray window's icon, as a taskbar that died would have lost it, then sends the
// TaskbarCreated message that a new taskbar broadcasts. `tray_poke endsession`: the end of
// the Windows session (WM_ENDSESSION). Exit status 1 if the tray window is not found.
#include <windows.h>
#include <shellapi.h>

#include <cstring>

int main(int argc, char** argv) {
  HWND hwnd = FindWindowW(L"OrvaneTrayWindow", nullptr);
  if (!hwnd) return 1;
  if (argc > 1 && std::strcmp(argv[1], "endsession") == 0) {
    SendMessageW(hwnd, WM_ENDSESSION, TRUE, 0);
    return 0;
  }
  NOTIFYICONDATAW nid{};
  nid.cbSize = sizeof nid;
  nid.hWnd = hwnd;
  nid.uID = 1;
  Shell_NotifyIconW(NIM_DELETE, &nid);
  Sleep(500);  // let the tray window notice
  SendMessageW(hwnd, RegisterWindowMessageW(L"TaskbarCreated"), 0, 0);
  return 0;
}
