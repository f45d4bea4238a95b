/*
 * Notifications add to an eventfd's counter, which Poll drains after sleeping, so several sent
 * before a wake-up cost one return.
 */
#include "laser/linux/event_fd_wakeup.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

namespace orvane::laser {

EventFdWakeup::EventFdWakeup() : fd_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

EventFdWakeup::~EventFdWakeup() {
  if (fd_ >= 0) close(fd_);
}

void EventFdWakeup::Notify() {
  if (fd_ < 0) {
    fallback_.Notify();
    return;
  }
  uint64_t one = 1;
  while (write(fd_, &one, sizeof one) < 0 && errno == EINTR) {
  }
}

bool EventFdWakeup::WaitedForCommandsOnly() {
  if (fd_ >= 0) return false;
  fallback_.Wait();
  return true;
}

short EventFdWakeup::Poll(int fd, int timeoutMs) {
  // poll skips a negative descriptor and reports zero for it.
  pollfd fds[2] = {{fd_, POLLIN, 0}, {fd, POLLIN, 0}};
  while (poll(fds, 2, timeoutMs) < 0 && errno == EINTR) {
  }
  if (fds[0].revents & POLLIN) {
    // One read resets the whole counter; left unread, it would end the next poll at once.
    uint64_t count;
    (void)!read(fd_, &count, sizeof count);
  }
  return fds[1].revents;
}

}  // namespace orvane::laser
