#include "app/win32/tray_windows.h"

#include <shellapi.h>
#include <windowsx.h>

#include <thread>

#include "app/ico_file.h"
#include "support/log.h"
#include "support/win32/utf16.h"

namespace orvane::app {

namespace {
constexpr UINT kIconId = 1;
constexpr UINT kCallbackMessage = WM_APP + 1;  // mouse and keyboard events on the icon
constexpr UINT kQuitMessage = WM_APP + 2;      // Quit from another thread
constexpr wchar_t kClassName[] = L"OrvaneTrayWindow";
constexpr UINT_PTR kRetryTimer = 1;

template <typename Fn>
Fn User32Function(const char* name) {
  HMODULE user32 = GetModuleHandleW(L"user32.dll");
  return user32 ? reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(user32, name))) : nullptr;
}

// The small icon's size at the window's DPI (per monitor since Windows 10 1607; the
// system's before).
int SmallIconSize(HWND hwnd) {
  static const auto getDpi = User32Function<UINT(WINAPI*)(HWND)>("GetDpiForWindow");
  static const auto metricsForDpi = User32Function<int(WINAPI*)(int, UINT)>("GetSystemMetricsForDpi");
  if (getDpi && metricsForDpi && hwnd) {
    if (UINT dpi = getDpi(hwnd); dpi != 0) return metricsForDpi(SM_CXSMICON, dpi);
  }
  return GetSystemMetrics(SM_CXSMICON);
}

// Makes the calling thread per-monitor DPI aware while it lives, so the window created
// meanwhile (the tray's) sees the tray's real DPI; the thread's earlier awareness returns
// afterwards, so nothing else, the input path included, changes.
class PerMonitorAwareScope {
 public:
  PerMonitorAwareScope() {
    if (set_) old_ = set_(reinterpret_cast<HANDLE>(-4));  // DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2
  }
  ~PerMonitorAwareScope() {
    if (set_ && old_) set_(old_);
  }

 private:
  using SetFn = HANDLE(WINAPI*)(HANDLE);
  static inline const SetFn set_ = User32Function<SetFn>("SetThreadDpiAwarenessContext");
  HANDLE old_ = nullptr;
};

NOTIFYICONDATAW IconData(HWND hwnd) {
  NOTIFYICONDATAW nid{};
  nid.cbSize = sizeof nid;
  nid.hWnd = hwnd;
  nid.uID = kIconId;
  return nid;
}

template <size_t N>
void CopyText(wchar_t (&field)[N], const std::wstring& text) {
  size_t n = std::min(text.size(), N - 1);
  text.copy(field, n);
  field[n] = L'\0';
}

void CopyTip(NOTIFYICONDATAW& nid, const std::wstring& tip) { CopyText(nid.szTip, tip); }

HICON IconFromBytes(const std::string& bytes, int size, Error& err) {
  auto entries = ParseIco(bytes);
  if (!entries.Ok()) {
    err = entries.Error();
    return nullptr;
  }
  const IcoEntry& e = (*entries)[PickIcoEntry(*entries, size)];
  auto* data = reinterpret_cast<BYTE*>(const_cast<char*>(bytes.data() + e.offset));
  HICON icon = CreateIconFromResourceEx(data, static_cast<DWORD>(e.size), TRUE, 0x00030000, size, size,
                                        LR_DEFAULTCOLOR);
  if (!icon) err = Error::Of(win32::ErrorText(GetLastError()));
  return icon;
}
}  // namespace

Win32Tray::Win32Tray(NotifyIcon notify, UINT retryMs)
    : notify_(notify ? std::move(notify)
                     : [](DWORD message, NOTIFYICONDATAW* data) { return Shell_NotifyIconW(message, data) != FALSE; }),
      retryMs_(retryMs) {}

void Win32Tray::Run(std::function<void()> onReady, std::function<void()> onExit) {
  onReady_ = std::move(onReady);
  onExit_ = std::move(onExit);
  HINSTANCE inst = GetModuleHandleW(nullptr);
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = &Win32Tray::WindowProc;
  wc.hInstance = inst;
  wc.lpszClassName = kClassName;
  RegisterClassExW(&wc);
  taskbarCreated_ = RegisterWindowMessageW(L"TaskbarCreated");

  // A hidden top-level window rather than a message-only one: only top-level windows hear
  // the TaskbarCreated broadcast.
  HWND hwnd;
  {
    PerMonitorAwareScope aware;
    hwnd = CreateWindowExW(0, kClassName, L"Orvane Server", WS_OVERLAPPED, 0, 0, 0, 0, nullptr, nullptr, inst, this);
  }
  if (!hwnd) {
    log::Printf("tray window could not be created: %s", win32::ErrorText(GetLastError()).c_str());
    return;
  }
  {
    std::lock_guard lock(mu_);
    hwnd_ = hwnd;
    menu_ = CreatePopupMenu();
  }
  for (TrayWindowHook* hook : hooks_) hook->Attach(hwnd);
  if (!AddIcon()) log::Printf("tray icon could not be added; waiting for the taskbar");

  MSG msg;
  while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
  // Whatever the ready callback uses may be destroyed once Run returns.
  if (readyThread_.joinable()) readyThread_.join();
}

bool Win32Tray::AddIcon() {
  NOTIFYICONDATAW nid;
  {
    std::lock_guard lock(mu_);
    nid = IconData(hwnd_);
    nid.uFlags = NIF_MESSAGE;
    nid.uCallbackMessage = kCallbackMessage;
    if (icon_) {
      nid.uFlags |= NIF_ICON;
      nid.hIcon = icon_;
    }
    if (!tooltip_.empty()) {
      nid.uFlags |= NIF_TIP;
      CopyTip(nid, tooltip_);
    }
  }
  // After a TaskbarCreated the taskbar may still hold the icon (a DPI change, a remote
  // desktop connection): then it is updated in place.
  bool shown = notify_(NIM_ADD, &nid);
  if (!shown) {
    NOTIFYICONDATAW mod = nid;
    mod.uFlags |= NIF_ICON | NIF_TIP;
    shown = notify_(NIM_MODIFY, &mod);
  }
  if (!shown) {
    SetTimer(hwnd_, kRetryTimer, retryMs_, nullptr);
    return false;
  }
  KillTimer(hwnd_, kRetryTimer);
  NOTIFYICONDATAW version = IconData(hwnd_);
  version.uVersion = NOTIFYICON_VERSION_4;
  version4_ = notify_(NIM_SETVERSION, &version);
  bool callReady = false;
  NOTIFYICONDATAW notice = IconData(hwnd_);
  bool showNotice = false;
  {
    std::lock_guard lock(mu_);
    iconShown_ = true;
    callReady = !readyCalled_;
    readyCalled_ = true;
    if (!noticeTitle_.empty() || !noticeText_.empty()) {
      showNotice = true;
      notice.uFlags = NIF_INFO;
      notice.dwInfoFlags = NIIF_INFO;
      CopyText(notice.szInfoTitle, noticeTitle_);
      CopyText(notice.szInfo, noticeText_);
      noticeTitle_.clear();
      noticeText_.clear();
    }
  }
  if (showNotice) notify_(NIM_MODIFY, &notice);
  // The ready callback gets a thread of its own; this one must keep pumping messages.
  if (callReady && onReady_) readyThread_ = std::thread(onReady_);
  return true;
}

void Win32Tray::UpdateIcon(UINT flags) {
  NOTIFYICONDATAW nid;
  {
    std::lock_guard lock(mu_);
    if (!iconShown_ || quitRequested_) return;
    nid = IconData(hwnd_);
    nid.uFlags = flags;
    nid.hIcon = icon_;
    CopyTip(nid, tooltip_);
  }
  notify_(NIM_MODIFY, &nid);
}

void Win32Tray::SetTooltip(const std::string& text) {
  {
    std::lock_guard lock(mu_);
    tooltip_ = win32::Widen(text);
  }
  UpdateIcon(NIF_TIP);
}

void Win32Tray::SetIcon(const std::string& icoBytes) {
  Error err;
  HWND hwnd;
  {
    std::lock_guard lock(mu_);
    iconBytes_ = icoBytes;
    hwnd = hwnd_;
  }
  HICON icon = IconFromBytes(icoBytes, SmallIconSize(hwnd), err);
  if (!icon) {
    log::Printf("tray icon image unusable: %s", err.Text().c_str());
    return;
  }
  HICON old;
  {
    std::lock_guard lock(mu_);
    old = std::exchange(icon_, icon);
  }
  UpdateIcon(NIF_ICON);
  if (old) DestroyIcon(old);
}

ItemId Win32Tray::AppendItem(const std::string& title, UINT flags) {
  std::lock_guard lock(mu_);
  ItemId id = nextId_++;
  HMENU into = adding_ != nullptr ? adding_ : menu_;
  order_.push_back(id);
  orderOwner_.push_back(into);
  parentOf_[id] = into;
  AppendMenuW(into, MF_STRING | flags, static_cast<UINT_PTR>(id), win32::Widen(title).c_str());
  return id;
}

ItemId Win32Tray::AddRadioItem(const std::string& title, const std::string&, bool checked) {
  return AppendItem(title, MFT_RADIOCHECK | (checked ? MF_CHECKED : MF_UNCHECKED));
}

ItemId Win32Tray::BeginSubmenu(const std::string& title) {
  std::lock_guard lock(mu_);
  ItemId id = nextId_++;
  order_.push_back(id);
  orderOwner_.push_back(menu_);
  adding_ = CreatePopupMenu();
  AppendMenuW(menu_, MF_STRING | MF_POPUP, reinterpret_cast<UINT_PTR>(adding_), win32::Widen(title).c_str());
  return id;
}

void Win32Tray::EndSubmenu() {
  std::lock_guard lock(mu_);
  adding_ = nullptr;
}

// The facility shows no item tooltips.
ItemId Win32Tray::AddItem(const std::string& title, const std::string&) { return AppendItem(title, 0); }

ItemId Win32Tray::AddCheckboxItem(const std::string& title, const std::string&, bool checked) {
  return AppendItem(title, checked ? MF_CHECKED : MF_UNCHECKED);
}

void Win32Tray::AddSeparator() {
  std::lock_guard lock(mu_);
  order_.push_back(0);
  orderOwner_.push_back(adding_ != nullptr ? adding_ : menu_);
  AppendMenuW(orderOwner_.back(), MF_SEPARATOR, 0, nullptr);
}

void Win32Tray::SetTitle(ItemId item, const std::string& title) {
  std::wstring w = win32::Widen(title);
  MENUITEMINFOW mii{};
  mii.cbSize = sizeof mii;
  mii.fMask = MIIM_STRING;
  mii.dwTypeData = w.data();
  std::lock_guard lock(mu_);
  if (auto h = hidden_.find(item); h != hidden_.end()) {
    h->second.title = std::move(w);
    return;
  }
  SetMenuItemInfoW(menu_, static_cast<UINT>(item), FALSE, &mii);
}

void Win32Tray::SetVisible(ItemId item, bool visible) {
  std::lock_guard lock(mu_);
  const bool hidden = hidden_.contains(item);
  if (visible != hidden) return;
  const auto parent = parentOf_.find(item);
  if (parent == parentOf_.end()) return;  // a separator or no item of ours
  HMENU owner = parent->second;
  if (!visible) {
    wchar_t title[256] = {};
    MENUITEMINFOW mii{};
    mii.cbSize = sizeof mii;
    mii.fMask = MIIM_FTYPE | MIIM_STATE;
    GetMenuItemInfoW(owner, static_cast<UINT>(item), FALSE, &mii);
    GetMenuStringW(owner, static_cast<UINT>(item), title, 256, MF_BYCOMMAND);
    RemoveMenu(owner, static_cast<UINT>(item), MF_BYCOMMAND);
    hidden_[item] = Hidden{title, mii.fType, mii.fState};
    return;
  }
  // Its place among what its own menu shows (separators are 0 and always shown).
  UINT position = 0;
  for (size_t i = 0; i < order_.size() && order_[i] != item; ++i) {
    if (orderOwner_[i] == owner && !hidden_.contains(order_[i])) ++position;
  }
  Hidden& h = hidden_[item];
  MENUITEMINFOW mii{};
  mii.cbSize = sizeof mii;
  mii.fMask = MIIM_FTYPE | MIIM_STATE | MIIM_ID | MIIM_STRING;
  mii.fType = h.type;
  mii.fState = h.state;
  mii.wID = static_cast<UINT>(item);
  mii.dwTypeData = h.title.data();
  InsertMenuItemW(owner, position, TRUE, &mii);
  hidden_.erase(item);
}


void Win32Tray::SetChecked(ItemId item, bool checked) {
  std::lock_guard lock(mu_);
  if (auto h = hidden_.find(item); h != hidden_.end()) {
    h->second.state = checked ? MFS_CHECKED : MFS_UNCHECKED;
    return;
  }
  CheckMenuItem(menu_, static_cast<UINT>(item), MF_BYCOMMAND | (checked ? MF_CHECKED : MF_UNCHECKED));
}

void Win32Tray::OnClick(std::function<void(ItemId)> handler) {
  std::lock_guard lock(mu_);
  clickHandler_ = std::move(handler);
}

void Win32Tray::Quit() {
  if (quitRequested_.exchange(true)) return;
  HWND hwnd;
  {
    std::lock_guard lock(mu_);
    hwnd = hwnd_;
  }
  if (hwnd) PostMessageW(hwnd, kQuitMessage, 0, 0);
}

void Win32Tray::SetStartNotice(const std::string& title, const std::string& text) {
  std::lock_guard lock(mu_);
  noticeTitle_ = win32::Widen(title);
  noticeText_ = win32::Widen(text);
}

void Win32Tray::ShowMenu(POINT pt) {
  // Enter sends NIN_KEYSELECT twice; the second arrives while the menu is open.
  if (menuOpen_) return;
  menuOpen_ = true;
  HMENU menu;
  {
    std::lock_guard lock(mu_);
    menu = menu_;
  }
  // Without the foreground the menu would not close when the user clicks elsewhere.
  SetForegroundWindow(hwnd_);
  TrackPopupMenu(menu, TPM_LEFTALIGN | TPM_BOTTOMALIGN | TPM_RIGHTBUTTON, pt.x, pt.y, 0, hwnd_, nullptr);
  PostMessageW(hwnd_, WM_NULL, 0, 0);
  menuOpen_ = false;
}

void Win32Tray::ExitOnce() {
  if (!exited_.exchange(true) && onExit_) onExit_();
}

LRESULT CALLBACK Win32Tray::WindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == WM_NCCREATE) {
    auto* cs = reinterpret_cast<CREATESTRUCTW*>(lParam);
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(cs->lpCreateParams));
  }
  auto* self = reinterpret_cast<Win32Tray*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  if (!self || !self->hwnd_) return DefWindowProcW(hwnd, msg, wParam, lParam);
  return self->HandleMessage(msg, wParam, lParam);
}

LRESULT Win32Tray::HandleMessage(UINT msg, WPARAM wParam, LPARAM lParam) {
  for (TrayWindowHook* hook : hooks_)
    if (hook->Handle(msg, wParam, lParam)) return 0;
  if (msg == taskbarCreated_ && taskbarCreated_ != 0) {
    // A restarted taskbar has forgotten the icon; after a DPI change the image is sized
    // again.
    if (quitRequested_) return 0;
    std::string bytes;
    {
      std::lock_guard lock(mu_);
      bytes = iconBytes_;
    }
    if (!bytes.empty()) SetIcon(bytes);
    AddIcon();
    return 0;
  }
  switch (msg) {
    case WM_TIMER:
      if (wParam == kRetryTimer && !quitRequested_) AddIcon();
      return 0;
    case kCallbackMessage: {
      // Version 4: the event in the low word, the icon's id in the high one, and where the
      // menu belongs (the cursor, or the icon when the keyboard chose it) in wParam. The
      // shell sends WM_CONTEXTMENU for a right click, Shift+F10 or the menu key, NIN_SELECT
      // for a left click and NIN_KEYSELECT for Enter or Space, each after the button-up
      // messages. An older shell sends only the button-ups.
      const UINT event = LOWORD(lParam);
      if (version4_ && (event == WM_CONTEXTMENU || event == NIN_SELECT || event == NIN_KEYSELECT)) {
        ShowMenu(POINT{GET_X_LPARAM(wParam), GET_Y_LPARAM(wParam)});
      } else if (!version4_ && (event == WM_LBUTTONUP || event == WM_RBUTTONUP)) {
        POINT pt{};
        GetCursorPos(&pt);
        ShowMenu(pt);
      }
      return 0;
    }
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
        nid = IconData(hwnd_);
        iconShown_ = false;
      }
      KillTimer(hwnd_, kRetryTimer);
      notify_(NIM_DELETE, &nid);
      DestroyWindow(hwnd_);
      return 0;
    }
    case WM_ENDSESSION:
      if (wParam) ExitOnce();
      return 0;
    case WM_DESTROY:
      for (TrayWindowHook* hook : hooks_) hook->Detach(hwnd_);
      ExitOnce();
      PostQuitMessage(0);
      return 0;
  }
  return DefWindowProcW(hwnd_, msg, wParam, lParam);
}

}  // namespace orvane::app
