// Plays a restarted taskbar for the tray test: removes the tray window's icon, as a
// taskbar that died would have lost it, then sends the TaskbarCreated message that a new
// taskbar broadcasts. Exit status 1 if the tray window is not found.
#include <windows.h>
#include <shellapi.h>

int main() {
  HWND hwnd = FindWindowW(L"OrvaneTrayWindow", nullptr);
  if (!hwnd) return 1;
  NOTIFYICONDATAW nid{};
  nid.cbSize = sizeof nid;
  nid.hWnd = hwnd;
  nid.uID = 1;
  Shell_NotifyIconW(NIM_DELETE, &nid);
  Sleep(500);  // let the tray window notice
  SendMessageW(hwnd, RegisterWindowMessageW(L"TaskbarCreated"), 0, 0);
  return 0;
}
