#include "app/linux/quit_signals.h"

#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include "support/log.h"
#include "support/session_end.h"

namespace orvane::app {

namespace {
sigset_t QuitSignals() {
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  return signals;
}
}  // namespace

void BlockQuitSignals() {
  sigset_t signals = QuitSignals();
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);
}

int OpenQuitSignalFd() {
  sigset_t signals = QuitSignals();
  return signalfd(-1, &signals, SFD_CLOEXEC | SFD_NONBLOCK);
}

bool AnswerQuitSignal(int fd, int& signalsSeen, const std::function<void(ItemId)>& handler, ItemId quitItem) {
  signalfd_siginfo info{};
  if (read(fd, &info, sizeof info) != sizeof info) return true;  // nothing there after all
  ++signalsSeen;
  log::Printf("received signal %d, quitting", static_cast<int>(info.ssi_signo));
  // Whatever thread is busy, the process ends soon after a signal.
  sys::ReportQuitBegan();
  if (!handler || quitItem < 0 || signalsSeen > 1) return false;
  handler(quitItem);
  return true;
}

}  // namespace orvane::app
