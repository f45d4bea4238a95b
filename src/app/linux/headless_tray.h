#pragma once
// The tray facility of a desktop without a tray: no icon and no menu is shown, the items
// are only kept so that SIGINT or SIGTERM can choose "Quit Orvane" as a click would. Run
// blocks on the main thread until Quit.
#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "app/linux/linux_tray.h"
#include "app/linux/quit_signals.h"

namespace orvane::app {

class HeadlessTray final : public LinuxTray {
 public:
  // Blocks SIGINT and SIGTERM for the calling thread and every thread started after it:
  // make it on the main thread before any other thread exists.
  HeadlessTray();
  ~HeadlessTray() override;

  // Calls `onReady` once on a thread of its own and waits until Quit. A signal clicks the quit item; without one, or when a second
  // signal comes, Run ends by itself. `onExit` is called once before Run returns.
  void Run(std::function<void()> onReady, std::function<void()> onExit) override;

  void SetTooltip(const std::string& text) override;
  void SetIcon(const std::string&) override {}
  ItemId AddItem(const std::string& title, const std::string& tooltip) override;
  ItemId AddCheckboxItem(const std::string& title, const std::string& tooltip, bool checked) override;
  void AddSeparator() override {}
  void SetTitle(ItemId item, const std::string& title) override;
  void SetChecked(ItemId, bool) override {}
  void SetVisible(ItemId, bool) override {}
  void OnClick(std::function<void(ItemId)> handler) override;
  void Quit() override;

 private:
  std::mutex mu_;
  std::vector<std::string> titles_;  // by item id
  std::function<void(ItemId)> clickHandler_;
  int quitFd_ = -1;  // eventfd written by Quit
  std::atomic<bool> quit_{false};
};

}  // namespace orvane::app
