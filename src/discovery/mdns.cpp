#include "discovery/mdns.h"

#include "support/quote.h"
#include "support/log.h"
#include "support/system.h"

namespace orvane::discovery {

const std::vector<std::string> kServiceTypes = {"_orvane._tcp"};
const std::vector<std::string> kMeta = {"proto=tcp", "product=Orvane", "mode=pointer"};

namespace {
const char* const kDomain = "local.";
const char* const kFallbackInstance = "Orvane";
}  // namespace

struct Advertiser::State {
  std::mutex mu;
  std::condition_variable_any closedCv;
  bool closed = false;
  std::vector<std::shared_ptr<ServerHandle>> servers;

  void Close() {
    std::lock_guard lock(mu);
    // Shut down under the lock: a Close that meets this one waits for the goodbye.
    for (auto& s : servers) {
      if (s) (void)s->Shutdown();  // the result is of no use here
    }
    servers.clear();
    closed = true;
    closedCv.notify_all();
  }
};

class AdvertiserAccess {
 public:
  static std::shared_ptr<Advertiser> Make() { return std::shared_ptr<Advertiser>(new Advertiser()); }
  static Advertiser::State& StateOf(Advertiser& a) { return *a.state_; }
  static std::shared_ptr<Advertiser::State> SharedState(Advertiser& a) { return a.state_; }
  static std::thread& Watcher(Advertiser& a) { return a.watcher_; }
};

Advertiser::Advertiser() : state_(std::make_shared<State>()) {}

Advertiser::~Advertiser() {
  Close();
  if (watcher_.joinable()) watcher_.join();
}

void Advertiser::Close() { state_->Close(); }

void Close(const std::shared_ptr<Advertiser>& advertiser) {
  if (advertiser) advertiser->Close();
}

namespace {

// Registers every service type, logging each; on a failure shuts down what it registered and
// returns the error. Under the state's lock.
Error RegisterAll(Advertiser::State& state, const std::string& instance, int64_t port, const Registrar& registrar) {
  for (const auto& type : kServiceTypes) {
    auto handle = registrar(Registration{instance, type, kDomain, port, kMeta});
    if (handle.Failed()) {
      for (auto& s : state.servers) (void)s->Shutdown();
      state.servers.clear();
      return handle.Error();
    }
    state.servers.push_back(handle.Value());
    log::Printf("mDNS advertising %s on :%lld", QuoteText(type + ".local").c_str(), static_cast<long long>(port));
  }
  return {};
}

}  // namespace

Result<std::shared_ptr<Advertiser>> StartWith(const Context& ctx, int64_t port,
                                              const std::optional<std::string>& hostName,
                                              const Registrar& registrar, std::chrono::milliseconds retry) {
  if (port <= 0 || port > 65535) return Error::Of(log::Format("invalid port %lld", static_cast<long long>(port)));
  std::string instance = hostName && !hostName->empty() ? *hostName : kFallbackInstance;
  auto adv = AdvertiserAccess::Make();
  auto& state = AdvertiserAccess::StateOf(*adv);
  std::string failure;
  {
    std::lock_guard lock(state.mu);
    if (Error err = RegisterAll(state, instance, port, registrar); err.Failed()) {
      failure = err.Text();
      log::Printf("mDNS advertising failed: %s; trying again every %lld s", failure.c_str(),
                  static_cast<long long>(std::chrono::duration_cast<std::chrono::seconds>(retry).count()));
    }
  }
  // The watcher holds only the shared state, so the advertiser itself is never destroyed
  // on its thread. Until the registration succeeds it tries again every `retry`, logging a
  // failure only when its cause changes; it ends when the context ends (closing the
  // advertisement) or as soon as the advertisement is closed some other way.
  AdvertiserAccess::Watcher(*adv) = std::thread([s = AdvertiserAccess::SharedState(*adv), token = ctx.Token(), instance,
                                                 port, registrar, retry, failure]() mutable {
    {
      std::unique_lock lock(s->mu);
      while (!failure.empty()) {
        if (s->closedCv.wait_for(lock, token, retry, [&] { return s->closed; })) return;
        if (token.stop_requested()) break;
        Error err = RegisterAll(*s, instance, port, registrar);
        if (err.Failed() && err.Text() != failure) log::Printf("mDNS advertising failed: %s; trying again", err.Text().c_str());
        failure = err.Failed() ? err.Text() : "";
      }
      if (!token.stop_requested() && s->closedCv.wait(lock, token, [&] { return s->closed; })) return;
    }
    s->Close();
  });
  return adv;
}

Result<std::shared_ptr<Advertiser>> Start(const Context& ctx, int64_t port) {
  return StartWith(ctx, port, sys::HostName(), Register, kRetryInterval);
}

}  // namespace orvane::discovery
