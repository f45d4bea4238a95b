#include "input/wayland/compositor_watch.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <condition_variable>
#include <mutex>

namespace orvane::input::wayland {
namespace {

// A socket pair stands in for the compositor connection: the watch holds one end.
struct Pair {
  int ours = -1, theirs = -1;
  Pair() {
    int fds[2];
    EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
    ours = fds[0];
    theirs = fds[1];
  }
  ~Pair() {
    close(ours);
    if (theirs >= 0) close(theirs);
  }
};

struct Calls {
  std::mutex mu;
  std::condition_variable cv;
  int n = 0;
  void Add() {
    std::lock_guard lock(mu);
    ++n;
    cv.notify_all();
  }
};

TEST(CompositorWatch, ReportsTheHangUpOnceEvenWithUnreadDataQueued) {
  Pair pair;
  Calls calls;
  {
    CompositorWatch watch(pair.ours, [&calls] { calls.Add(); });
    // Data the backend has not read yet is not a hang-up.
    ASSERT_EQ(write(pair.theirs, "x", 1), 1);
    close(pair.theirs);
    pair.theirs = -1;
    std::unique_lock lock(calls.mu);
    ASSERT_TRUE(calls.cv.wait_for(lock, std::chrono::seconds(30), [&calls] { return calls.n > 0; }));
  }
  EXPECT_EQ(calls.n, 1);
}

TEST(CompositorWatch, EndsWithoutACallWhileTheCompositorStays) {
  Pair pair;
  Calls calls;
  {
    CompositorWatch watch(pair.ours, [&calls] { calls.Add(); });
    ASSERT_EQ(write(pair.theirs, "events", 6), 6);
  }
  EXPECT_EQ(calls.n, 0);
}

}  // namespace
}  // namespace orvane::input::wayland
