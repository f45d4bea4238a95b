#pragma once
// The Linux tray icon: a status notifier item on the session bus, registered with the
// desktop's org.kde.StatusNotifierWatcher, whose host shows the icon and, on a click, the
// menu it reads from our com.canonical.dbusmenu object. GLib's main loop runs on the thread
// that calls Run; every other operation may be called from any thread and takes effect on
// that loop.
#include <atomic>
#include <memory>
#include <string>

#include "app/linux/linux_tray.h"
#include "app/sni/session_bus.h"

namespace orvane::app {

class SniTray final : public LinuxTray {
 public:
  // The facility on the bus at `address` when a watcher is there to register with;
  // nullptr when the bus cannot be reached or has no watcher. Blocks SIGINT and SIGTERM
  // first (the bus connection starts a thread): call it on the main thread before any
  // other thread exists.
  static std::unique_ptr<SniTray> Connect(const std::string& address);
  ~SniTray() override;

  // Exports the item and its menu, registers it with the watcher (again whenever a watcher
  // appears), calls `onReady` once on a thread of its own and runs the loop until Quit. A
  // signal clicks "Quit Orvane", as in the tray-less facility.
  void Run(std::function<void()> onReady, std::function<void()> onExit) override;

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
  void SetVisible(ItemId item, bool visible) override;
  void OnClick(std::function<void(ItemId)> handler) override;
  void Quit() override;

  struct State;

 private:
  explicit SniTray(std::unique_ptr<State> state);
  std::unique_ptr<State> s_;
};

}  // namespace orvane::app
