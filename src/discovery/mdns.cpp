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

Result<std::shared_ptr<Advertiser>> StartWith(const Context& ctx, int64_t port,
                                              const std::optional<std::string>& hostName,
                                              const Registrar& registrar) {
  std::string instance = hostName && !hostName->empty() ? *hostName : kFallbackInstance;
  auto adv = AdvertiserAccess::Make();
  auto& state = AdvertiserAccess::StateOf(*adv);
  for (const auto& type : kServiceTypes) {
    auto handle = registrar(Registration{instance, type, kDomain, port, kMeta});
    if (handle.Failed()) {
      adv->Close();
      return handle.Error();
    }
    state.servers.push_back(handle.Value());
    log::Printf("mDNS advertising %s on :%lld", QuoteText(type + ".local").c_str(),
                static_cast<long long>(port));
  }
  // The watcher holds only the shared state, so the advertiser itself is never destroyed
  // on its thread. It ends when the context ends (closing the advertisement) or as soon
  // as the advertisement is closed some other way.
  AdvertiserAccess::Watcher(*adv) = std::thread([s = AdvertiserAccess::SharedState(*adv), token = ctx.Token()] {
    {
      std::unique_lock lock(s->mu);
      if (s->closedCv.wait(lock, token, [&] { return s->closed; })) return;
    }
    s->Close();
  });
  return adv;
}

Result<std::shared_ptr<Advertiser>> Start(const Context& ctx, int64_t port) {
  return StartWith(ctx, port, sys::HostName(), Register);
}

}  // namespace orvane::discovery
