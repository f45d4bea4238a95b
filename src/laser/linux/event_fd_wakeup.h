#pragma once
// What the overlay thread's wakeups share on Linux: senders write to an eventfd, and the
// thread sleeps on it beside its display connection's socket. Without an eventfd (none to
// be had) the thread waits for commands only.
#include "laser/cond_wakeup.h"
#include "laser/overlay_window.h"

namespace orvane::laser {

class EventFdWakeup : public Wakeup {
 public:
  EventFdWakeup();
  ~EventFdWakeup() override;
  EventFdWakeup(const EventFdWakeup&) = delete;
  EventFdWakeup& operator=(const EventFdWakeup&) = delete;

  void Notify() override;

 protected:
  // Without an eventfd: waits for a command and returns true; the caller's Wait is done.
  bool WaitedForCommandsOnly();
  // Sleeps until a command, `fd` readable (none when negative) or `timeoutMs` (-1: no
  // limit); takes the commands' notifications. Returns what poll reported of `fd`.
  short Poll(int fd, int timeoutMs);

 private:
  int fd_;
  CondWakeup fallback_;
};

}  // namespace orvane::laser
