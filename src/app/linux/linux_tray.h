#pragma once
// A Linux tray facility: the tray with icon, or the stand-in for a desktop without one.
#include <functional>

#include "app/tray_facility.h"

namespace orvane::app {

class LinuxTray : public TrayFacility {
 public:
  // Runs the facility's loop on the calling (main) thread: calls `onReady` once on a thread
  // of its own, then waits until Quit, or until SIGINT or SIGTERM ends it (see
  // quit_signals.h). `onExit` is called once, and the `onReady` thread joined, before Run
  // returns.
  virtual void Run(std::function<void()> onReady, std::function<void()> onExit) = 0;
};

}  // namespace orvane::app
