#pragma once
// The server's side of asking before a new phone takes control: which live connections came
// past their hello from an address the policy has a say over, so that a denial closes that
// address's connections and forgetting closes those no longer approved. The policy's events
// may come from any thread; a connection's closer must only post its closing to the
// connection's own executor.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "server/approval.h"

namespace orvane::server {

class ApprovalGate {
 public:
  using Id = uint64_t;
  using Closer = std::function<void()>;

  // With no policy, every phone goes on.
  explicit ApprovalGate(ApprovalPolicy* policy);
  ~ApprovalGate();
  ApprovalGate(const ApprovalGate&) = delete;
  ApprovalGate& operator=(const ApprovalGate&) = delete;

  // A connection's valid hello. Allow and Wait keep the connection listed (until Leave) for
  // a later denial or forgetting; Refuse lists nothing. `source` groups the addresses of
  // one host (see ApprovalPolicy::Admit).
  Admission Enter(Id id, const std::string& address, bool loopback, Closer close, const std::string& source = {});
  // Whether a waiting connection from this address may go on now.
  bool MayGoOn(const std::string& address, bool loopback) const;
  // The connection has gone; the last one of an address takes its question with it.
  void Leave(Id id);

 private:
  struct Listed {
    std::string address;
    bool loopback;
    Closer close;
  };
  struct State {
    std::mutex mu;
    bool closed = false;
    std::map<Id, Listed> listed;
    void OnEvent(ApprovalPolicy& policy, const ApprovalEvent& event);
  };

  ApprovalPolicy* policy_;
  std::shared_ptr<State> state_ = std::make_shared<State>();
  int subscription_ = -1;
};

}  // namespace orvane::server
