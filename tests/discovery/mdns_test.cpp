#include "discovery/mdns.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "support/log.h"

namespace orvane::discovery {
namespace {

// Records registrations and counts shutdowns.
struct FakeResponder {
  // Held while a registration is stored and while a shutdown is counted, since a shutdown can come
  // from another thread.
  std::mutex mu;
  std::vector<Registration> registered;
  std::atomic<int> shutdowns{0};
  std::condition_variable shutdownCv;
  // A default Error means success. Set before StartWith, it makes the registrar return it and
  // store nothing.
  Error failWith;

  class Handle : public ServerHandle {
   public:
    explicit Handle(FakeResponder& f) : f_(f) {}
    Error Shutdown() override {
      // The exchange lets one caller through even when two race, so a handle adds at most one to
      // the count.
      if (done_.exchange(true)) return Error::Of("server already shut down");
      // Counting under the mutex keeps a waiter from missing the change between checking its
      // predicate and going to sleep.
      std::lock_guard lock(f_.mu);
      ++f_.shutdowns;
      f_.shutdownCv.notify_all();
      return {};
    }

   private:
    FakeResponder& f_;
    std::atomic<bool> done_{false};
  };

  // The registrar and its handles point back at this object, so it must outlive them; tests
  // declare it before the advertiser.
  Registrar MakeRegistrar() {
    return [this](const Registration& r) -> Result<std::shared_ptr<ServerHandle>> {
      std::lock_guard lock(mu);
      if (failWith.Failed()) return failWith;
      registered.push_back(r);
      return std::shared_ptr<ServerHandle>(std::make_shared<Handle>(*this));
    };
  }
};

TEST(Advertiser, RegistersTheServiceAndLogsIt) {
  log::Capture logs;
  FakeResponder f;
  auto adv = StartWith(Context::Background(), 8765, "DESKTOP-7", f.MakeRegistrar());
  ASSERT_TRUE(adv.Ok()) << adv.Error().Text();
  ASSERT_EQ(f.registered.size(), 1u);
  const Registration& r = f.registered[0];
  EXPECT_EQ(r.instance, "DESKTOP-7");
  EXPECT_EQ(r.serviceType, "_orvane._tcp");
  EXPECT_EQ(r.domain, "local.");
  EXPECT_EQ(r.port, 8765);
  EXPECT_EQ(r.txt, (std::vector<std::string>{"proto=tcp", "product=Orvane", "mode=pointer"}));
  EXPECT_EQ(logs.Messages(), (std::vector<std::string>{"mDNS advertising \"_orvane._tcp.local\" on :8765"}));
}

TEST(Advertiser, InstanceFallsBackToOrvaneWithoutHostName) {
  FakeResponder f;
  auto adv = StartWith(Context::Background(), 8765, std::nullopt, f.MakeRegistrar());
  ASSERT_TRUE(adv.Ok());
  EXPECT_EQ(f.registered.at(0).instance, "Orvane");
}

TEST(Advertiser, AFailedRegistrationIsLoggedOnceAndTriedAgainUntilItSucceeds) {
  log::Capture logs;
  FakeResponder f;
  f.failWith = Error::Of("could not join a multicast group on any interface");
  std::atomic<int> attempts{0};
  Registrar counting = [&, inner = f.MakeRegistrar()](const Registration& r) {
    if (++attempts == 4) {
      std::lock_guard lock(f.mu);
      f.failWith = Error();
    }
    return inner(r);
  };
  auto adv = StartWith(Context::Background(), 8765, "DESKTOP-7", counting, std::chrono::milliseconds(1));
  ASSERT_TRUE(adv.Ok()) << adv.Error().Text();
  for (int i = 0; i < 10000 && !logs.Contains("mDNS advertising \"_orvane._tcp.local\" on :8765"); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_EQ(logs.Messages(),
            (std::vector<std::string>{
                "mDNS advertising failed: could not join a multicast group on any interface; trying again every 0 s",
                "mDNS advertising \"_orvane._tcp.local\" on :8765"}));
  EXPECT_EQ(attempts.load(), 4);
  (*adv)->Close();
  EXPECT_EQ(f.shutdowns.load(), 1);
}

TEST(Advertiser, PortZeroFailsInTheRealResponderBeforeAnySocket) {
  log::Capture logs;
  auto adv = Start(Context::Background(), 0);
  ASSERT_FALSE(adv.Ok());
  EXPECT_EQ(adv.Error().Text(), "invalid port 0");
  EXPECT_TRUE(logs.Messages().empty());
}

TEST(Advertiser, CloseShutsDownOnceFromAnyNumberOfCallsAndThreads) {
  FakeResponder f;
  // The rounds share one fake, so 20 rounds with three closes apiece must still count 20.
  for (int round = 0; round < 20; ++round) {
    auto adv = StartWith(Context::Background(), 8765, "DESKTOP-7", f.MakeRegistrar());
    ASSERT_TRUE(adv.Ok());
    std::shared_ptr<Advertiser> a = *adv;
    std::thread t1([&] { a->Close(); });
    std::thread t2([&] { a->Close(); });
    t1.join();
    t2.join();
    a->Close();
  }
  EXPECT_EQ(f.shutdowns.load(), 20);
  Close(nullptr);  // a null advertiser is fine
}

TEST(Advertiser, ContextCancellationClosesIt) {
  FakeResponder f;
  auto [ctx, cancel] = Context::WithCancel(Context::Background());
  auto adv = StartWith(ctx, 8765, "DESKTOP-7", f.MakeRegistrar());
  ASSERT_TRUE(adv.Ok());
  EXPECT_EQ(f.shutdowns.load(), 0);
  cancel();
  // The watcher closes on its own thread, with no call from here.
  std::unique_lock lock(f.mu);
  // Waiting frees the mutex for Shutdown, and the predicate also covers a shutdown that came
  // before the wait. The 30 seconds only bound a failing run.
  ASSERT_TRUE(f.shutdownCv.wait_for(lock, std::chrono::seconds(30), [&] { return f.shutdowns.load() == 1; }));
  lock.unlock();
  (*adv)->Close();
  EXPECT_EQ(f.shutdowns.load(), 1);
}

TEST(Advertiser, DestroyingItSaysGoodbye) {
  FakeResponder f;
  {
    // The count is read right after the block, so destruction itself has to finish the shutdown.
    auto adv = StartWith(Context::Background(), 8765, "DESKTOP-7", f.MakeRegistrar());
    ASSERT_TRUE(adv.Ok());
  }
  EXPECT_EQ(f.shutdowns.load(), 1);
}

}  // namespace
}  // namespace orvane::discovery
