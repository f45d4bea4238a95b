#include "app/win32/phone_question_windows.h"

#include <cstring>

#include "support/win32/utf16.h"

namespace orvane::app {

namespace {

constexpr int kAllowId = 1001;
constexpr UINT_PTR kAnswerTimer = 1;
constexpr UINT kWithdrawMessage = WM_APP + 1;
constexpr INT_PTR kWithdrawn = 2;  // neither IDOK nor IDCANCEL

// An in-memory dialog template: header, then items, each aligned to a DWORD.
class DialogTemplate {
 public:
  DialogTemplate(const std::wstring& title, short cx, short cy, WORD items) {
    DLGTEMPLATE header{};
    header.style = DS_MODALFRAME | DS_CENTER | DS_SETFONT | DS_SETFOREGROUND | WS_POPUP | WS_CAPTION | WS_SYSMENU;
    header.dwExtendedStyle = WS_EX_TOPMOST;
    header.cdit = items;
    header.cx = cx;
    header.cy = cy;
    Append(&header, sizeof header);
    Word(0);  // no menu
    Word(0);  // the standard dialog class
    Text(title);
    Word(9);
    Text(L"MS Shell Dlg");
  }
  // A control of a predefined class (0x0080 button, 0x0082 static).
  void Item(WORD windowClass, WORD id, DWORD style, short x, short y, short cx, short cy, const std::wstring& text) {
    Align();
    DLGITEMTEMPLATE item{};
    item.style = style | WS_CHILD | WS_VISIBLE;
    item.x = x;
    item.y = y;
    item.cx = cx;
    item.cy = cy;
    item.id = id;
    Append(&item, sizeof item);
    Word(0xFFFF);
    Word(windowClass);
    Text(text);
    Word(0);  // no creation data
  }
  const DLGTEMPLATE* Get() const { return reinterpret_cast<const DLGTEMPLATE*>(bytes_.data()); }

 private:
  void Append(const void* p, size_t n) {
    const auto* b = static_cast<const std::byte*>(p);
    bytes_.insert(bytes_.end(), b, b + n);
  }
  void Word(WORD w) { Append(&w, sizeof w); }
  void Text(const std::wstring& s) { Append(s.c_str(), (s.size() + 1) * sizeof(wchar_t)); }
  void Align() {
    while (bytes_.size() % 4 != 0) bytes_.push_back(std::byte{0});
  }
  // DWORD-aligned storage for the template.
  std::vector<std::byte> bytes_;
};

struct DialogState {
  std::chrono::milliseconds answerTime;
  std::function<void(HWND)> opened;
};

INT_PTR CALLBACK QuestionProc(HWND dialog, UINT msg, WPARAM wParam, LPARAM lParam) {
  switch (msg) {
    case WM_INITDIALOG: {
      auto* state = reinterpret_cast<DialogState*>(lParam);
      SetTimer(dialog, kAnswerTimer, static_cast<UINT>(state->answerTime.count()), nullptr);
      state->opened(dialog);
      SetForegroundWindow(dialog);
      SetFocus(GetDlgItem(dialog, IDCANCEL));
      return FALSE;  // the focus is set
    }
    case WM_TIMER:
      if (wParam == kAnswerTimer) EndDialog(dialog, IDCANCEL);
      return TRUE;
    case kWithdrawMessage:
      EndDialog(dialog, kWithdrawn);
      return TRUE;
    case WM_COMMAND:
      // Escape and the close box come as IDCANCEL, the Deny button's own id.
      if (LOWORD(wParam) == kAllowId || LOWORD(wParam) == IDCANCEL) EndDialog(dialog, LOWORD(wParam));
      return TRUE;
  }
  return FALSE;
}

}  // namespace

Win32PhoneQuestion::~Win32PhoneQuestion() {
  std::vector<Asking> threads;
  {
    std::lock_guard lock(mu_);
    closing_ = true;
    for (auto& [address, dialog] : open_)
      if (dialog) PostMessageW(dialog, kWithdrawMessage, 0, 0);
    threads.swap(threads_);
  }
  for (auto& t : threads) t.thread.join();
}

void Win32PhoneQuestion::Ask(const std::string& address, std::function<void(bool)> answer) {
  std::lock_guard lock(mu_);
  if (closing_ || open_.contains(address)) return;
  std::erase_if(threads_, [](Asking& t) {
    if (!*t.ended) return false;
    t.thread.join();
    return true;
  });
  open_[address] = nullptr;
  auto ended = std::make_shared<std::atomic<bool>>(false);
  threads_.push_back({std::thread([this, address, answer = std::move(answer), ended] {
                        Show(address, answer);
                        *ended = true;
                      }),
                      ended});
}

void Win32PhoneQuestion::Withdraw(const std::string& address) {
  std::lock_guard lock(mu_);
  auto it = open_.find(address);
  if (it == open_.end()) return;
  if (it->second) {
    PostMessageW(it->second, kWithdrawMessage, 0, 0);
  } else {
    open_.erase(it);  // not shown yet: Show sees it gone and shows nothing
  }
}

void Win32PhoneQuestion::Show(const std::string& address, const std::function<void(bool)>& answer) {
  DialogTemplate t(L"Orvane Server", 230, 62, 3);
  t.Item(0x0082, 0xFFFF, SS_LEFT, 10, 10, 210, 20,
         win32::Widen("Allow the phone at " + address + " to control this computer?"));
  t.Item(0x0080, kAllowId, BS_PUSHBUTTON | WS_TABSTOP, 108, 38, 54, 14, L"&Allow");
  t.Item(0x0080, IDCANCEL, BS_DEFPUSHBUTTON | WS_TABSTOP, 168, 38, 54, 14, L"&Deny");
  DialogState state{answerTime_, [&](HWND dialog) {
                      std::lock_guard lock(mu_);
                      auto it = open_.find(address);
                      if (it == open_.end() || closing_) {
                        PostMessageW(dialog, kWithdrawMessage, 0, 0);
                      } else {
                        it->second = dialog;
                      }
                    }};
  {
    std::lock_guard lock(mu_);
    if (!open_.contains(address)) return;
  }
  const INT_PTR result =
      DialogBoxIndirectParamW(GetModuleHandleW(nullptr), t.Get(), nullptr, QuestionProc, reinterpret_cast<LPARAM>(&state));
  {
    std::lock_guard lock(mu_);
    open_.erase(address);
  }
  if (result == kAllowId) {
    answer(true);
  } else if (result == IDCANCEL) {
    answer(false);
  }
}

}  // namespace orvane::app
