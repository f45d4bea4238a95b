// Every io_context, the advertiser's included, is torn down after many short-lived threads
// without touching a handle it does not own and without hanging. A build whose translation
// units disagree on Asio's thread family starts the timer thread as one kind and joins it
// as the other: the join waits on, then closes, whatever handle has the thread's number.
#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

#include <asio.hpp>

#include "asio_context_plain.h"
#include "discovery/mdns.h"

namespace orvane::discovery {
namespace {

// Handles of the process that no io_context may close: signalled events, so a wrong join
// returns at once and its close shows, filling the low handle numbers a thread id can take.
class Bystanders {
 public:
  explicit Bystanders(int count) {
    for (int i = 0; i < count; ++i) events_.push_back(CreateEventW(nullptr, TRUE, TRUE, nullptr));
  }
  ~Bystanders() {
    for (HANDLE h : events_) CloseHandle(h);
  }
  // How many of them are no longer open.
  int Closed() const {
    int closed = 0;
    DWORD flags = 0;
    for (HANDLE h : events_) closed += GetHandleInformation(h, &flags) ? 0 : 1;
    return closed;
  }

 private:
  std::vector<HANDLE> events_;
};

// A hang is the fault this test looks for: end the process with a message instead.
class HangGuard {
 public:
  explicit HangGuard(std::chrono::seconds limit) {
    watcher_ = std::thread([this, limit] {
      auto until = std::chrono::steady_clock::now() + limit;
      while (!done_.load()) {
        if (std::chrono::steady_clock::now() > until) {
          std::fprintf(stderr, "an io_context teardown hung\n");
          std::fflush(stderr);
          std::_Exit(3);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
      }
    });
  }
  ~HangGuard() {
    done_ = true;
    watcher_.join();
  }

 private:
  std::atomic<bool> done_{false};
  std::thread watcher_;
};

void ShortLivedThreads(int count) {
  for (int i = 0; i < count; ++i) std::thread([] {}).join();
}

TEST(AsioThreads, ContextsWithTimersCloseNoForeignHandle) {
  Bystanders bystanders(256);
  HangGuard guard(std::chrono::seconds(60));
  DWORD flags = 0;
  ASSERT_TRUE(GetHandleInformation(GetStdHandle(STD_ERROR_HANDLE), &flags));
  // Each round's timer thread takes the next thread number, so rounds walk through them.
  for (int round = 0; round < 48; ++round) {
    ShortLivedThreads(round % 3);
    asio::io_context* io = test::NewContext();
    asio::steady_timer timer(*io, std::chrono::milliseconds(1));
    bool fired = false;
    timer.async_wait([&](const std::error_code&) { fired = true; });
    io->run();
    EXPECT_TRUE(fired);
    delete io;
    ASSERT_EQ(bystanders.Closed(), 0) << "round " << round;
  }
  EXPECT_TRUE(GetHandleInformation(GetStdHandle(STD_ERROR_HANDLE), &flags));
}

TEST(AsioThreads, AdvertisersCloseNoForeignHandle) {
  Bystanders bystanders(256);
  HangGuard guard(std::chrono::seconds(60));
  for (int round = 0; round < 12; ++round) {
    ShortLivedThreads(1 + round % 3);
    auto adv = Start(Context::Background(), 8765);
    ASSERT_FALSE(adv.Failed()) << adv.Error().Text();
    adv.Value()->Close();
    ASSERT_EQ(bystanders.Closed(), 0) << "round " << round;
  }
}

}  // namespace
}  // namespace orvane::discovery
