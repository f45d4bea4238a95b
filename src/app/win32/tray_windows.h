#pragma once
// The Windows tray facility: a notification-area icon owned by a hidden window whose
// message loop runs on the calling (main) thread, with a popup menu opened by a left or
// right click on the icon or from the keyboard.
#include <windows.h>
#include <shellapi.h>

#include <atomic>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/tray_facility.h"

namespace orvane::app {

// Shell_NotifyIconW, replaceable in tests.
using NotifyIcon = std::function<bool(DWORD message, NOTIFYICONDATAW* data)>;
// How often an icon the taskbar did not take is offered again.
inline constexpr UINT kIconRetryMs = 2000;

// Something more that the tray's hidden window listens for (session notices): attached
// once the window exists, on its thread, and detached when it is destroyed.
class TrayWindowHook {
 public:
  virtual ~TrayWindowHook() = default;
  virtual void Attach(HWND hwnd) = 0;
  virtual void Detach(HWND hwnd) = 0;
  // True if the hook has handled the message.
  virtual bool Handle(UINT msg, WPARAM wParam, LPARAM lParam) = 0;
};

class Win32Tray final : public TrayFacility {
 public:
  explicit Win32Tray(NotifyIcon notify = {}, UINT retryMs = kIconRetryMs);
  ~Win32Tray() override = default;

  // Creates the icon (no image, no tooltip) and an empty menu, calls `onReady` once on a
  // thread of its own as soon as both exist, and runs the message loop until Quit, then
  // waits for `onReady` to return. An icon the taskbar does not take (it is still
  // starting after logon) is offered again every `retryMs` until it is. `onExit`
  // is called once, when the hidden window is destroyed or Windows ends the session.
  void Run(std::function<void()> onReady, std::function<void()> onExit);
  // Before Run; `hook` must outlive it.
  void AddWindowHook(TrayWindowHook* hook) { hooks_.push_back(hook); }
  // A notification shown once, when the icon is first in the notification area.
  void SetStartNotice(const std::string& title, const std::string& text);

  void SetTooltip(const std::string& text) override;
  void SetIcon(const std::string& icoBytes) override;
  ItemId AddItem(const std::string& title, const std::string& tooltip) override;
  ItemId AddCheckboxItem(const std::string& title, const std::string& tooltip, bool checked) override;
  void AddSeparator() override;
  ItemId BeginSubmenu(const std::string& title) override;
  void EndSubmenu() override;
  ItemId AddRadioItem(const std::string& title, const std::string& tooltip, bool checked) override;
  void SetTitle(ItemId item, const std::string& title) override;
  void SetChecked(ItemId item, bool checked) override;
  // Win32 menus have no hidden items: a hidden item is taken out and put back in its place.
  void SetVisible(ItemId item, bool visible) override;
  void OnClick(std::function<void(ItemId)> handler) override;
  void Quit() override;

 private:
  static LRESULT CALLBACK WindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
  LRESULT HandleMessage(UINT msg, WPARAM wParam, LPARAM lParam);
  // NIM_ADD with the current image and tooltip, or NIM_MODIFY when the taskbar still has
  // the icon; on failure the retry timer runs.
  bool AddIcon();
  void UpdateIcon(UINT flags);  // NIM_MODIFY
  void ShowMenu(POINT pt);
  void ExitOnce();
  ItemId AppendItem(const std::string& title, UINT flags);

  NotifyIcon notify_;
  UINT retryMs_;
  std::mutex mu_;  // guards everything below that other threads touch
  HWND hwnd_ = nullptr;
  HMENU menu_ = nullptr;
  HICON icon_ = nullptr;
  std::string iconBytes_;  // the image as given, sized again when the DPI changes
  std::wstring tooltip_;
  std::wstring noticeTitle_, noticeText_;  // the start notice, until shown
  ItemId nextId_ = 1000;
  std::vector<ItemId> order_;                  // every item in menu order, 0 for separators
  std::vector<HMENU> orderOwner_;              // the menu each of order_ is in
  std::map<ItemId, HMENU> parentOf_;           // the menu each item is in
  HMENU adding_ = nullptr;                     // the submenu being filled, if one is
  struct Hidden {
    std::wstring title;
    UINT type = 0;   // MFT_RADIOCHECK for radio items
    UINT state = 0;  // MFS_CHECKED
  };
  std::map<ItemId, Hidden> hidden_;            // hidden items as they were shown
  std::function<void(ItemId)> clickHandler_;

  UINT taskbarCreated_ = 0;
  bool iconShown_ = false;
  bool version4_ = false;  // the shell speaks version 4 (keyboard and select events)
  bool menuOpen_ = false;  // on the window's thread only
  bool readyCalled_ = false;
  std::function<void()> onReady_, onExit_;
  std::vector<TrayWindowHook*> hooks_;
  std::thread readyThread_;  // runs onReady_
  std::atomic<bool> quitRequested_{false};
  std::atomic<bool> exited_{false};
};

}  // namespace orvane::app
