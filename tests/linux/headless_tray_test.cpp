#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>

#include "app/linux/headless_tray.h"

namespace orvane::app {
namespace {

// Runs `fn` in a child process (the signal mask and the signals stay there) and returns
// its exit status.
template <typename Fn>
int InChild(Fn fn) {
  pid_t pid = fork();
  if (pid == 0) {
    alarm(10);  // a Run that never ends fails the test instead of hanging it
    _exit(fn());
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 100 + WTERMSIG(status);
}

TEST(HeadlessTray, ATerminationSignalClicksQuitAndRunEndsAtQuit) {
  for (int sig : {SIGTERM, SIGINT}) {
    EXPECT_EQ(InChild([sig] {
                HeadlessTray tray;
                tray.AddItem("Start Server", "");
                ItemId quit = tray.AddItem("Quit Orvane", "");
                std::atomic<int> clicked{-1};
                tray.OnClick([&](ItemId id) {
                  clicked = id;
                  tray.Quit();  // as the controller's quit does
                });
                bool exited = false;
                tray.Run([sig] { kill(getpid(), sig); }, [&] { exited = true; });
                return clicked == quit && exited ? 0 : 1;
              }),
              0)
        << sig;
  }
}

TEST(HeadlessTray, ASignalBeforeTheControllerIsReadyEndsRunAtOnce) {
  EXPECT_EQ(InChild([] {
              HeadlessTray tray;
              tray.Run([] { kill(getpid(), SIGTERM); }, {});
              return 0;
            }),
            0);
  // A quit item nobody acts on: the second signal ends Run.
  EXPECT_EQ(InChild([] {
              HeadlessTray tray;
              tray.AddItem("Quit Orvane", "");
              tray.OnClick([](ItemId) {});
              tray.Run([] {
                kill(getpid(), SIGTERM);
                kill(getpid(), SIGINT);
              },
                       {});
              return 0;
            }),
            0);
}

}  // namespace
}  // namespace orvane::app
