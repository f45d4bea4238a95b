#pragma once
// Resumes from sleep as logind announces them on the system bus (PrepareForSleep with
// false). Where there is no system bus, or nobody sends the signal, nothing happens and
// nothing is logged. Its own thread and loop; the bus is reached from there, so a slow bus
// never holds up the start.
#include <functional>
#include <memory>
#include <string>
#include <thread>

namespace orvane::app {

class SleepWatch {
 public:
  // `resumed` runs on the watch's thread and must return at once.
  explicit SleepWatch(std::function<void()> resumed);
  ~SleepWatch();
  SleepWatch(const SleepWatch&) = delete;
  SleepWatch& operator=(const SleepWatch&) = delete;

  struct State;

 private:
  std::shared_ptr<State> s_;
  std::thread thread_;
};

// $DBUS_SYSTEM_BUS_ADDRESS, else the usual socket when it exists; empty without one.
std::string SystemBusAddress();

}  // namespace orvane::app
