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
struct fakeResponder {
  std::mutex mu;
  std::vector<Registration> registered;
  std::atomic<int> shutdowns{0};
  std::condition_variable shutdownCv;
  Error failWith;

  class handle : public ServerHandle {
   public:
    explicit handle(fakeResponder& f) : f_(f) {}
    Error Shutdown() override {
      if (done_.exchange(true)) return Error::Of("server already shut down");
      std::lock_guard lock(f_.mu);
      ++f_.shutdowns;
      f_.shutdownCv.notify_all();
      return {};
    }

   private:
    fakeResponder& f_;
    std::atomic<bool> done_{false};
  };

  Registrar registrar() {
    return [this](const Registration& r) -> Result<std::shared_ptr<ServerHandle>> {
      std::lock_guard lock(mu);
      if (failWith) return failWith;
      registered.push_back(r);
      return std::shared_ptr<ServerHandle>(std::make_shared<handle>(*this));
    };
  }
};

TEST(Advertiser, RegistersTheServiceAndLogsIt) {
  log::Capture logs;
  fakeResponder f;
  auto adv = StartWith(Context::Background(), 8765, "DESKTOP-7", f.registrar());
  ASSERT_TRUE(adv.ok()) << adv.error().text();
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
  fakeResponder f;
  auto adv = StartWith(Context::Background(), 8765, std::nullopt, f.registrar());
  ASSERT_TRUE(adv.ok());
  EXPECT_EQ(f.registered.at(0).instance, "Orvane");
}

TEST(Advertiser, FailedRegistrationReturnsTheErrorAndLogsNothing) {
  log::Capture logs;
  fakeResponder f;
  f.failWith = Error::Of("could not determine host IP addresses");
  auto adv = StartWith(Context::Background(), 8765, "DESKTOP-7", f.registrar());
  ASSERT_FALSE(adv.ok());
  EXPECT_EQ(adv.error().text(), "could not determine host IP addresses");
  EXPECT_TRUE(logs.Messages().empty());
}

TEST(Advertiser, PortZeroFailsInTheRealResponderBeforeAnySocket) {
  log::Capture logs;
  auto adv = Start(Context::Background(), 0);
  ASSERT_FALSE(adv.ok());
  EXPECT_EQ(adv.error().text(), "invalid port 0");
  EXPECT_TRUE(logs.Messages().empty());
}

TEST(Advertiser, CloseShutsDownOnceFromAnyNumberOfCallsAndThreads) {
  fakeResponder f;
  for (int round = 0; round < 20; ++round) {
    auto adv = StartWith(Context::Background(), 8765, "DESKTOP-7", f.registrar());
    ASSERT_TRUE(adv.ok());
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
  fakeResponder f;
  auto [ctx, cancel] = Context::WithCancel(Context::Background());
  auto adv = StartWith(ctx, 8765, "DESKTOP-7", f.registrar());
  ASSERT_TRUE(adv.ok());
  EXPECT_EQ(f.shutdowns.load(), 0);
  cancel();
  // The watcher closes on its own thread, with no call from here.
  std::unique_lock lock(f.mu);
  ASSERT_TRUE(f.shutdownCv.wait_for(lock, std::chrono::seconds(30), [&] { return f.shutdowns.load() == 1; }));
  lock.unlock();
  (*adv)->Close();
  EXPECT_EQ(f.shutdowns.load(), 1);
}

TEST(Advertiser, DestroyingItSaysGoodbye) {
  fakeResponder f;
  {
    auto adv = StartWith(Context::Background(), 8765, "DESKTOP-7", f.registrar());
    ASSERT_TRUE(adv.ok());
  }
  EXPECT_EQ(f.shutdowns.load(), 1);
}

}  // namespace
}  // namespace orvane::discovery
