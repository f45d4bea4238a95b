/*
 * Holds SIGINT and SIGTERM back by blocking them, so that a polling loop can read them from a
 * signalfd and answer them in ordinary code, where locks and logging are allowed, instead of in a
 * signal handler.
 */
#include "app/posix/quit_signals.h"

#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include "support/log.h"

namespace orvane::app {

namespace {
sigset_t quitSignals() {
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  return signals;
}
}  // namespace

void blockQuitSignals() {
  sigset_t signals = quitSignals();
  // Without the block, the default action would end the process before the descriptor could be
  // read.
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);
}

int openQuitSignalFd() {
  sigset_t signals = quitSignals();
  return signalfd(-1, &signals, SFD_CLOEXEC | SFD_NONBLOCK);
}

bool answerQuitSignal(int fd, int& signalsSeen, const std::function<void(ItemId)>& handler, ItemId quitItem) {
  signalfd_siginfo info{};
  // The descriptor is non-blocking, so a read with no signal pending fails at once and the
  // caller's loop goes on.
  if (read(fd, &info, sizeof info) != sizeof info) return true;  // nothing there after all
  ++signalsSeen;
  log::Printf("received signal %d, quitting", static_cast<int>(info.ssi_signo));
  if (!handler || quitItem < 0 || signalsSeen > 1) return false;
  handler(quitItem);
  return true;
}

}  // namespace orvane::app
