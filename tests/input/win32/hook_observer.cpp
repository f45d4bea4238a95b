/*
 * Records mouse button, wheel and key events as short text lines, for a test to compare with what
 * it injected. The constructor starts a thread that installs both hooks and pumps messages;
 * Windows calls the hooks on that thread, and they append to a list under a mutex. Take empties
 * the list from the test's thread, and the destructor ends the pump before joining.
 */
#include "hook_observer.h"

#include <windows.h>

#include <cstdio>
#include <future>
#include <utility>

namespace orvane::input::testing {

namespace {

// Hook callbacks get no user pointer, so they find the observer here; only one can be live at a
// time.
HookObserver* current = nullptr;

const char* MouseMessage(WPARAM msg) {
  switch (msg) {
    case WM_LBUTTONDOWN: return "WM_LBUTTONDOWN";
    case WM_LBUTTONUP: return "WM_LBUTTONUP";
    case WM_RBUTTONDOWN: return "WM_RBUTTONDOWN";
    case WM_RBUTTONUP: return "WM_RBUTTONUP";
    case WM_MBUTTONDOWN: return "WM_MBUTTONDOWN";
    case WM_MBUTTONUP: return "WM_MBUTTONUP";
    case WM_MOUSEWHEEL: return "WM_MOUSEWHEEL";
    case WM_MOUSEHWHEEL: return "WM_MOUSEHWHEEL";
    // Other messages, such as cursor moves, are not recorded.
    default: return nullptr;
  }
}

LRESULT CALLBACK MouseHook(int code, WPARAM wp, LPARAM lp) {
  if (code == HC_ACTION && current != nullptr) {
    if (const char* name = MouseMessage(wp)) {
      const auto* m = reinterpret_cast<const MSLLHOOKSTRUCT*>(lp);
      char buf[96];
      if (wp == WM_MOUSEWHEEL || wp == WM_MOUSEHWHEEL) {
        // The wheel delta is the signed high word: 0xFF10 must read as -240, not 65296.
        std::snprintf(buf, sizeof buf, "%s %d%s", name, static_cast<short>(HIWORD(m->mouseData)),
                      (m->flags & LLMHF_INJECTED) ? " injected" : "");
      } else {
        std::snprintf(buf, sizeof buf, "%s%s", name, (m->flags & LLMHF_INJECTED) ? " injected" : "");
      }
      std::string e = buf;
      current->Add(e);
    }
  }
  return CallNextHookEx(nullptr, code, wp, lp);
}

LRESULT CALLBACK KeyboardHook(int code, WPARAM wp, LPARAM lp) {
  if (code == HC_ACTION && current != nullptr) {
    const auto* k = reinterpret_cast<const KBDLLHOOKSTRUCT*>(lp);
    // With Alt held, keys arrive as the SYSKEY messages, so both kinds of release count.
    bool up = wp == WM_KEYUP || wp == WM_SYSKEYUP;
    char buf[96];
    std::snprintf(buf, sizeof buf, "%s vk=%lu scan=%lX%s%s", up ? "up" : "down", k->vkCode, k->scanCode,
                  (k->flags & LLKHF_EXTENDED) ? " ext" : "", (k->flags & LLKHF_INJECTED) ? " injected" : "");
    current->Add(buf);
  }
  return CallNextHookEx(nullptr, code, wp, lp);
}

}  // namespace

HookObserver::HookObserver() {
  current = this;
  std::promise<void> ready;
  thread_ = std::thread([this, &ready] {
    threadId_ = GetCurrentThreadId();
    HINSTANCE self = GetModuleHandleW(nullptr);
    HHOOK mouse = SetWindowsHookExW(WH_MOUSE_LL, MouseHook, self, 0);
    HHOOK keyboard = SetWindowsHookExW(WH_KEYBOARD_LL, KeyboardHook, self, 0);
    // Written before the promise is set and read after the wait, so it needs no lock.
    installed_ = mouse != nullptr && keyboard != nullptr;
    MSG msg;
    PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE);  // the thread's queue exists from here
    ready.set_value();
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) DispatchMessageW(&msg);
    if (mouse) UnhookWindowsHookEx(mouse);
    if (keyboard) UnhookWindowsHookEx(keyboard);
  });
  ready.get_future().wait();
}

HookObserver::~HookObserver() {
  // WM_QUIT makes GetMessageW return 0, so the thread leaves its loop and removes its hooks before
  // the join returns.
  PostThreadMessageW(threadId_, WM_QUIT, 0, 0);
  thread_.join();
  current = nullptr;
}

void HookObserver::Add(std::string e) {
  std::lock_guard lock(mu_);
  events_.push_back(std::move(e));
}

std::vector<std::string> HookObserver::Take(std::size_t n, std::chrono::milliseconds limit) {
  auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    {
      std::lock_guard lock(mu_);
      // On timeout this returns fewer than n events, perhaps none; otherwise any beyond n are
      // taken too.
      if (events_.size() >= n || std::chrono::steady_clock::now() >= deadline) return std::exchange(events_, {});
    }
    // Sleeps with the lock released, so the hooks can add events meanwhile.
    Sleep(10);
  }
}

}  // namespace orvane::input::testing
