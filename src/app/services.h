#pragma once
// What the tray controller drives, as small interfaces: the real server runtime, service
// advertisement, settings file and operating system sit behind them in the program,
// recording fakes in tests.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "config/config.h"
#include "config/peers.h"
#include "laser/monitor.h"
#include "support/context.h"
#include "support/result.h"

namespace orvane::app {

// The three settings: start at login, start the server when the program starts, port.
using Settings = config::Settings;

class SettingsStore {
 public:
  virtual ~SettingsStore() = default;
  virtual Result<Settings> Load() = 0;
  virtual Error Save(const Settings& settings) = 0;
  // Full path of the settings file; creates its folder.
  virtual Result<std::string> ConfigPath() = 0;
};

// peers.json: whether to ask before a new phone connects, and the approved addresses.
using Peers = config::Peers;

class PeersStore {
 public:
  virtual ~PeersStore() = default;
  virtual Result<Peers> Load() = 0;
  virtual Error Save(const Peers& peers) = 0;
};

// The platform's way to ask the person at the computer about a phone (a dialog, a desktop
// notification), beside the tray menu's items. Ask returns at once; `answer` is called at
// most once, on any thread, with true for Allow. Withdraw takes a question away once it is
// decided elsewhere; its answer may still arrive and is then ignored.
class PhoneQuestion {
 public:
  virtual ~PhoneQuestion() = default;
  virtual void Ask(const std::string& address, std::function<void(bool allow)> answer) = 0;
  virtual void Withdraw(const std::string& address) = 0;
};

// The monitors the laser dot can go to, and the person's choice among them, remembered in
// laser-screen.json.
class LaserScreens {
 public:
  virtual ~LaserScreens() = default;
  // `watcher` hears the monitors and the choice whenever they change, on any thread; it must
  // not block. It replaces the previous watcher; an empty one stops the calls, and once
  // Watch returns the previous watcher is not called again.
  virtual void Watch(std::function<void(const laser::ScreenState&)> watcher) = 0;
  // Puts the dot on the monitor with this id, "" for Automatic; returns at once.
  virtual void Choose(const std::string& id) = 0;
  // The remembered id ("" without a file), or the error of a file that cannot be read.
  virtual Result<std::string> LoadChoice() = 0;
  virtual Error SaveChoice(const std::string& id) = 0;
};

class ServerRuntime {
 public:
  virtual ~ServerRuntime() = default;
  virtual Error Start(const Context& ctx) = 0;
  virtual Error Stop() = 0;
  virtual bool Running() const = 0;
  virtual int64_t ActiveConnections() const = 0;
  // Whether `err`, from Start, means another program holds the port.
  virtual bool IsAddressInUse(const Error& err) const = 0;
};

class Advertisement {
 public:
  virtual ~Advertisement() = default;
  virtual void Close() = 0;
};

// Makes the server runtime for a port, and starts the service advertisement for it.
class ServerFactory {
 public:
  virtual ~ServerFactory() = default;
  virtual std::unique_ptr<ServerRuntime> NewRuntime(int64_t port) = 0;
  virtual Result<std::shared_ptr<Advertisement>> StartAdvertisement(const Context& ctx, int64_t port) = 0;
};

// Who listens on the port the server could not take: another copy of this program (its
// greeting answered), another program (named by its process where the system tells), or
// nobody could tell.
struct PortHolder {
  enum class Kind { Unknown, ThisProgram, OtherProgram } kind = Kind::Unknown;
  std::string process;  // "nginx (pid 812)"; empty when not known
};

class Ticker;

// What the tray controller asks of the operating system itself.
class TraySystem {
 public:
  virtual ~TraySystem() = default;
  // Whether something accepts a TCP connection on 127.0.0.1 at `port`.
  virtual bool IsPortOpen(int64_t port) = 0;
  // Who holds the port when the server cannot take it.
  virtual PortHolder HolderOf(int64_t port) = 0;
  // Opens a folder in the file browser, without waiting.
  virtual void OpenPath(const std::string& folder) = 0;
  virtual std::string ExecutablePath() = 0;
  // The tray icon's .ico content; empty where the program shows no icon.
  virtual Result<std::string> LoadTrayIcon() = 0;
  // The status loop's periodic wake-up.
  virtual std::unique_ptr<Ticker> NewTicker() = 0;
};

}  // namespace orvane::app
