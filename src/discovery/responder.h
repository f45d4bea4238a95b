#pragma once
// The multicast DNS responder: registers one service instance on every interface that is
// up and able to multicast, and answers for it until shut down.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "discovery/interfaces.h"
#include "discovery/records.h"
#include "support/result.h"

namespace orvane::discovery {

struct Registration {
  std::string instance;
  std::string serviceType;
  std::string domain;
  int64_t port = 0;
  std::vector<std::string> txt;
};

// A registered service. Shutdown sends the goodbye, closes the sockets and returns once
// receiving has ended; a second call reports that it is already shut down.
class ServerHandle {
 public:
  virtual ~ServerHandle() = default;
  virtual Error Shutdown() = 0;
};

// The checks that need no socket: the port and the host name (looked up by the caller,
// never a fallback). No address is needed yet: the responder announces as soon as one
// appears.
Result<ServiceInfo> Prepare(const Registration& reg, const std::optional<std::string>& hostName);

// Registers with the host's own name and interfaces. Returns once the sockets listen;
// probing and announcing go on in the background, and follow the interfaces and addresses
// as they come and go (the platform's notices, NetworkChanged, and a look before answering
// or announcing, at most once a second).
Result<std::shared_ptr<ServerHandle>> Register(const Registration& reg);

// From any thread: every registered responder looks at the interfaces again at once
// (NetworkChanged), or also probes and announces afresh (ResumedFromSleep: the network
// may be another one).
void NetworkChanged();
void ResumedFromSleep();

}  // namespace orvane::discovery
