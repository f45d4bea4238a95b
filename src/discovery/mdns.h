#pragma once
// The service advertisement: publishes the control server by DNS-SD over multicast DNS
// while it listens.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "discovery/responder.h"
#include "support/context.h"
#include "support/result.h"

namespace orvane::discovery {

// The one service type advertised, and its TXT strings in order.
extern const std::vector<std::string> kServiceTypes;
extern const std::vector<std::string> kMeta;

// A running advertisement. Closed by Close(), by its context ending, or when destroyed.
class Advertiser {
 public:
  ~Advertiser();
  Advertiser(const Advertiser&) = delete;
  Advertiser& operator=(const Advertiser&) = delete;

  // Shuts down every registered service once, in order; later calls do nothing. Safe from
  // several threads at once: a call that meets another returns after the goodbye is sent.
  void Close();

  struct State;

 private:
  friend class AdvertiserAccess;
  Advertiser();
  std::shared_ptr<State> state_;
  std::thread watcher_;
};

// Close on a possibly null advertiser.
void Close(const std::shared_ptr<Advertiser>& advertiser);

// How often a registration that failed is tried again.
inline constexpr std::chrono::milliseconds kRetryInterval{10000};

// Registers the control server's service on `port` and logs "mDNS advertising ...". Fails
// only for a port out of range. A registration that fails otherwise (no host name, no
// socket on port 5353) is logged with its cause and tried again every kRetryInterval until
// it succeeds or the advertisement is closed; a changed cause is logged again.
Result<std::shared_ptr<Advertiser>> Start(const Context& ctx, int64_t port);

// Start with the host name, the responder and the retry interval given: for tests.
using Registrar = std::function<Result<std::shared_ptr<ServerHandle>>(const Registration&)>;
Result<std::shared_ptr<Advertiser>> StartWith(const Context& ctx, int64_t port,
                                              const std::optional<std::string>& hostName,
                                              const Registrar& registrar,
                                              std::chrono::milliseconds retry = kRetryInterval);

}  // namespace orvane::discovery
