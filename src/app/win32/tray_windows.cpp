#include "app/win32/tray_windows.h"

#include <shellapi.h>

#include <thread>

#include "app/ico_file.h"
#include "support/log.h"
#include "support/win32/utf16.h"

namespace orvane::app {

namespace {
constexpr UINT kIconId = 1;
constexpr UINT kCallbackMessage = WM_APP + 1;  // mouse events on the icon
constexpr UINT kQuitMessage = WM_APP + 2;      // Quit from another thread
constexpr wchar_t kClassName[] = L"OrvaneTrayWindow";

NOTIFYICONDATAW iconData(HWND hwnd) {
  NOTIFYICONDATAW nid{};
  nid.cbSize = sizeof nid;
  nid.hWnd = hwnd;
  nid.uID = kIconId;
  return nid;
}

void copyTip(NOTIFYICONDATAW& nid, const std::wstring& tip) {
  size_t n = std::min(tip.size(), std::size(nid.szTip) - 1);
  tip.copy(nid.szTip, n);
  nid.szTip[n] = L'\0';
}

HICON iconFromBytes(const std::string& bytes, Error& err) {
  auto entries = parseIco(bytes);
  if (!entries.ok()) {
    err = entries.error();
    return nullptr;
  }
  int size = GetSystemMetrics(SM_CXSMICON);
  const IcoEntry& e = (*entries)[pickIcoEntry(*entries, size)];
  auto* data = reinterpret_cast<BYTE*>(const_cast<char*>(bytes.data() + e.offset));
  HICON icon = CreateIconFromResourceEx(data, static_cast<DWORD>(e.size), TRUE, 0x00030000, size, size,
                                        LR_DEFAULTCOLOR);
  if (!icon) err = Error::Of(win32::ErrorText(GetLastError()));
  return icon;
}
}  // namespace

void win32Tray::Run(std::function<void()> onReady, std::function<void()> onExit) {
  onReady_ = std::move(onReady);
  onExit_ = std::move(onExit);
  HINSTANCE inst = GetModuleHandleW(nullptr);
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = &win32Tray::windowProc;
  wc.hInstance = inst;
  wc.lpszClassName = kClassName;
  RegisterClassExW(&wc);
  taskbarCreated_ = RegisterWindowMessageW(L"TaskbarCreated");

  // A hidden top-level window rather than a message-only one: only top-level windows hear
  // the TaskbarCreated broadcast.
  HWND hwnd = CreateWindowExW(0, kClassName, L"Orvane Server", WS_OVERLAPPED, 0, 0, 0, 0, nullptr, nullptr, inst,
                              this);
  if (!hwnd) {
    log::Printf("tray window could not be created: %s", win32::ErrorText(GetLastError()).c_str());
    return;
  }
  {
    std::lock_guard lock(mu_);
    hwnd_ = hwnd;
    menu_ = CreatePopupMenu();
  }
  if (!addIcon()) log::Printf("tray icon could not be added; waiting for the taskbar");

  MSG msg;
  while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
}

bool win32Tray::addIcon() {
  NOTIFYICONDATAW nid;
  {
    std::lock_guard lock(mu_);
    nid = iconData(hwnd_);
    nid.uFlags = NIF_MESSAGE;
    nid.uCallbackMessage = kCallbackMessage;
    if (icon_) {
      nid.uFlags |= NIF_ICON;
      nid.hIcon = icon_;
    }
    if (!tooltip_.empty()) {
      nid.uFlags |= NIF_TIP;
      copyTip(nid, tooltip_);
    }
  }
  if (!Shell_NotifyIconW(NIM_ADD, &nid)) return false;
  bool callReady = false;
  {
    std::lock_guard lock(mu_);
    iconShown_ = true;
    callReady = !readyCalled_;
    readyCalled_ = true;
  }
  // The ready callback gets a thread of its own; this one must keep pumping messages.
  if (callReady && onReady_) std::thread(onReady_).detach();
  return true;
}

void win32Tray::updateIcon(UINT flags) {
  NOTIFYICONDATAW nid;
  {
    std::lock_guard lock(mu_);
    if (!iconShown_ || quitRequested_) return;
    nid = iconData(hwnd_);
    nid.uFlags = flags;
    nid.hIcon = icon_;
    copyTip(nid, tooltip_);
  }
  Shell_NotifyIconW(NIM_MODIFY, &nid);
}

void win32Tray::SetTooltip(const std::string& text) {
  {
    std::lock_guard lock(mu_);
    tooltip_ = win32::Widen(text);
  }
  updateIcon(NIF_TIP);
}

void win32Tray::SetIcon(const std::string& icoBytes) {
  Error err;
  HICON icon = iconFromBytes(icoBytes, err);
  if (!icon) {
    log::Printf("tray icon image unusable: %s", err.text().c_str());
    return;
  }
  HICON old;
  {
    std::lock_guard lock(mu_);
    old = std::exchange(icon_, icon);
  }
  updateIcon(NIF_ICON);
  if (old) DestroyIcon(old);
}

ItemId win32Tray::append(const std::string& title, UINT flags) {
  std::lock_guard lock(mu_);
  ItemId id = nextId_++;
  AppendMenuW(menu_, MF_STRING | flags, static_cast<UINT_PTR>(id), win32::Widen(title).c_str());
  return id;
}

// The facility shows no item tooltips.
ItemId win32Tray::AddItem(const std::string& title, const std::string&) { return append(title, 0); }

ItemId win32Tray::AddCheckboxItem(const std::string& title, const std::string&, bool checked) {
  return append(title, checked ? MF_CHECKED : MF_UNCHECKED);
}

void win32Tray::AddSeparator() {
  std::lock_guard lock(mu_);
  AppendMenuW(menu_, MF_SEPARATOR, 0, nullptr);
}

void win32Tray::SetTitle(ItemId item, const std::string& title) {
  std::wstring w = win32::Widen(title);
  MENUITEMINFOW mii{};
  mii.cbSize = sizeof mii;
  mii.fMask = MIIM_STRING;
  mii.dwTypeData = w.data();
  std::lock_guard lock(mu_);
  SetMenuItemInfoW(menu_, static_cast<UINT>(item), FALSE, &mii);
}

void win32Tray::SetChecked(ItemId item, bool checked) {
  std::lock_guard lock(mu_);
  CheckMenuItem(menu_, static_cast<UINT>(item), MF_BYCOMMAND | (checked ? MF_CHECKED : MF_UNCHECKED));
}

void win32Tray::OnClick(std::function<void(ItemId)> handler) {
  std::lock_guard lock(mu_);
  clickHandler_ = std::move(handler);
}

void win32Tray::Quit() {
  if (quitRequested_.exchange(true)) return;
  HWND hwnd;
  {
    std::lock_guard lock(mu_);
    hwnd = hwnd_;
  }
  if (hwnd) PostMessageW(hwnd, kQuitMessage, 0, 0);
}

void win32Tray::showMenu() {
  POINT pt;
  GetCursorPos(&pt);
  HMENU menu;
  {
    std::lock_guard lock(mu_);
    menu = menu_;
  }
  // Without the foreground the menu would not close when the user clicks elsewhere.
  SetForegroundWindow(hwnd_);
  TrackPopupMenu(menu, TPM_LEFTALIGN | TPM_BOTTOMALIGN | TPM_RIGHTBUTTON, pt.x, pt.y, 0, hwnd_, nullptr);
  PostMessageW(hwnd_, WM_NULL, 0, 0);
}

void win32Tray::exitOnce() {
  if (!exited_.exchange(true) && onExit_) onExit_();
}

LRESULT CALLBACK win32Tray::windowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == WM_NCCREATE) {
    auto* cs = reinterpret_cast<CREATESTRUCTW*>(lParam);
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(cs->lpCreateParams));
  }
  auto* self = reinterpret_cast<win32Tray*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  if (!self || !self->hwnd_) return DefWindowProcW(hwnd, msg, wParam, lParam);
  return self->handle(msg, wParam, lParam);
}

LRESULT win32Tray::handle(UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == taskbarCreated_ && taskbarCreated_ != 0) {
    // A restarted taskbar has forgotten the icon.
    if (!quitRequested_) addIcon();
    return 0;
  }
  switch (msg) {
    case kCallbackMessage:
      if (lParam == WM_LBUTTONUP || lParam == WM_RBUTTONUP) showMenu();
      return 0;
    case WM_COMMAND: {
      if (HIWORD(wParam) != 0) break;  // not from the menu
      std::function<void(ItemId)> handler;
      {
        std::lock_guard lock(mu_);
        handler = clickHandler_;
      }
      if (handler) handler(static_cast<ItemId>(LOWORD(wParam)));
      return 0;
    }
    case kQuitMessage: {
      NOTIFYICONDATAW nid;
      {
        std::lock_guard lock(mu_);
        nid = iconData(hwnd_);
        iconShown_ = false;
      }
      Shell_NotifyIconW(NIM_DELETE, &nid);
      DestroyWindow(hwnd_);
      return 0;
    }
    case WM_ENDSESSION:
      if (wParam) exitOnce();
      return 0;
    case WM_DESTROY:
      exitOnce();
      PostQuitMessage(0);
      return 0;
  }
  return DefWindowProcW(hwnd_, msg, wParam, lParam);
}

}  // namespace orvane::app
