// Plays Windows for the tray test. `tray_poke taskbar`: a restarted taskbar: removes the
// tray window's icon, as a taskbar that died would have lost it, then sends the
// TaskbarCreated message that a new taskbar broadcasts. `tray_poke endsession`: the end of
// the Windows session (WM_ENDSESSION). Exit status 1 if the tray window is not found.
// `tray_poke close TITLE`: closes the top-level window with that title (WM_CLOSE).
// `tray_poke session disconnect|connect`: the session notice that another user switched in
// (WTS_CONSOLE_DISCONNECT), or that this session has the console again, for this session.
#include <windows.h>
#include <shellapi.h>
#include <wtsapi32.h>

#include <cstring>

int main(int argc, char** argv) {
  if (argc > 2 && std::strcmp(argv[1], "close") == 0) {
    wchar_t title[256];
    MultiByteToWideChar(CP_UTF8, 0, argv[2], -1, title, 256);
    HWND w = FindWindowW(nullptr, title);
    if (!w) return 1;
    PostMessageW(w, WM_CLOSE, 0, 0);
    return 0;
  }
  HWND hwnd = FindWindowW(L"OrvaneTrayWindow", nullptr);
  if (!hwnd) return 1;
  if (argc > 2 && std::strcmp(argv[1], "session") == 0) {
    DWORD session = 0;
    ProcessIdToSessionId(GetCurrentProcessId(), &session);
    const bool connect = std::strcmp(argv[2], "connect") == 0;
    SendMessageW(hwnd, WM_WTSSESSION_CHANGE, connect ? WTS_CONSOLE_CONNECT : WTS_CONSOLE_DISCONNECT, session);
    return 0;
  }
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
