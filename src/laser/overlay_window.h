#pragma once
// What the overlay needs from the operating system: the native 14x14 dot window, and a way
// for the overlay thread to sleep until a command or a window message arrives. Everything
// that decides where the dot goes and when it shows lives in Overlay; these are only the
// native calls.
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "laser/monitor.h"

namespace orvane::laser {

// Used only on the overlay thread, which creates it and owns the native window for good.
class OverlayWindow {
 public:
  virtual ~OverlayWindow() = default;

  // The connected monitors, read now (empty when unknown).
  virtual std::vector<Monitor> Monitors() = 0;
  // Creates the hidden kDotSize x kDotSize window at (left, top) unless it exists; true when
  // the window exists afterwards. `onDisplayChange` runs on this thread whenever the
  // monitors may have changed (a resolution, a monitor plugged or unplugged, moved). A
  // failed creation may be tried again later.
  virtual bool Create(int32_t left, int32_t top, std::function<void()> onDisplayChange) = 0;
  // Moves the window to (left, top), kDotSize x kDotSize, on top of every other window.
  // `flags` is a combination of the place* flags of placement.h.
  virtual void Place(int32_t left, int32_t top, uint32_t flags) = 0;
  virtual void Hide() = 0;
  // Paints the whole dot now.
  virtual void Repaint() = 0;
  // Serves every window message waiting for this thread; never waits.
  virtual void PumpMessages() = 0;
};

// Wakes the overlay thread. Notify may be called from any thread; Wait only on the overlay
// thread, after it has served every waiting command and message.
class Wakeup {
 public:
  virtual ~Wakeup() = default;
  virtual void Notify() = 0;
  // Returns once Notify has been called since the previous Wait returned, or when a window
  // message for this thread arrives. May return early; never sleeps on a timer.
  virtual void Wait() = 0;
};

// The platform's implementations (one per OS, chosen by the build; Linux picks among its
// own by what the session offers).
std::unique_ptr<OverlayWindow> NewPlatformWindow();
std::unique_ptr<Wakeup> NewPlatformWakeup();

}  // namespace orvane::laser
