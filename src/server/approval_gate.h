#pragma once
// The server's side of asking before a new phone takes control. A connection past its hello
// enters the gate and is listed in the connection registry for a later decision: a denial
// closes that address's connections, forgetting or a withdrawn question those no longer
// approved. The policy's events may come from any thread; each posts one job to the I/O
// thread, which walks the registry there. Enter, MayGoOn and Leave run on the I/O thread.
#include <atomic>
#include <cstdint>
#include <string>

#include "server/approval.h"
#include "server/connection_registry.h"

namespace asio {
class io_context;
}

namespace orvane::server {

class ApprovalGate {
 public:
  using Id = ConnectionRegistry::Id;

  // With no policy, every phone goes on. `registry` and `io` outlive the gate's connections;
  // the gate does nothing with them until Open.
  ApprovalGate(ApprovalPolicy* policy, ConnectionRegistry& registry, asio::io_context& io);
  ~ApprovalGate();
  ApprovalGate(const ApprovalGate&) = delete;
  ApprovalGate& operator=(const ApprovalGate&) = delete;

  // From now on the policy's decisions close connections (once `io` exists).
  void Open();
  // From now on no event of the policy reaches the I/O context: called before it goes.
  // Jobs already posted run only while it still runs.
  void Shut();

  // A registry connection's valid hello. Allow and Wait keep it listed (until Leave) for a
  // later denial or forgetting; Refuse lists nothing. `source` groups the addresses of one
  // host (see ApprovalPolicy::Admit).
  Admission Enter(Id id, bool loopback, const std::string& source = {});
  // Whether a waiting connection from this address may go on now.
  bool MayGoOn(const std::string& address, bool loopback) const;
  // The connection has gone (before the registry removes it); the last listed one of an
  // address takes its question with it.
  void Leave(Id id);

 private:
  void OnEvent(const ApprovalEvent& event);

  ApprovalPolicy* const policy_;
  ConnectionRegistry& registry_;
  asio::io_context& io_;
  // Counts the connections that entered: an event closes only those that entered before it,
  // so a stale event (a question withdrawn as its last connection left) spares a connection
  // that came afterwards and waits on a new one.
  std::atomic<uint64_t> entered_{0};
  int subscription_ = -1;
};

}  // namespace orvane::server
