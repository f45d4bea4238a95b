#include "server/approval_gate.h"

namespace orvane::server {

ApprovalGate::ApprovalGate(ApprovalPolicy* policy) : policy_(policy) {
  if (!policy_) return;
  subscription_ = policy_->Subscribe(
      [state = state_, policy = policy_](const ApprovalEvent& event) { state->OnEvent(*policy, event); });
}

ApprovalGate::~ApprovalGate() {
  if (policy_) policy_->Unsubscribe(subscription_);
  std::lock_guard lock(state_->mu);
  state_->closed = true;
  state_->listed.clear();
}

void ApprovalGate::State::OnEvent(ApprovalPolicy& policy, const ApprovalEvent& event) {
  using Kind = ApprovalEvent::Kind;
  if (event.kind != Kind::Denied && event.kind != Kind::Forgotten && event.kind != Kind::Withdrawn) return;
  // Closers run under the lock: a connection leaving waits for them, so none runs after
  // its connection has gone.
  std::lock_guard lock(mu);
  if (closed) return;
  for (auto it = listed.begin(); it != listed.end();) {
    const Listed& l = it->second;
    // A withdrawn question closes what still waits on it (a connection that came as the
    // last one left; those of an address nobody answered).
    const bool close = event.kind == Kind::Denied      ? (!l.loopback && l.address == event.address)
                       : event.kind == Kind::Withdrawn ? (l.address == event.address && !policy.MayGoOn(l.address, l.loopback))
                                                       : !policy.MayGoOn(l.address, l.loopback);
    if (close) {
      l.close();
      it = listed.erase(it);
    } else {
      ++it;
    }
  }
}

Admission ApprovalGate::Enter(Id id, const std::string& address, bool loopback, Closer close,
                              const std::string& source) {
  if (!policy_) return Admission::Allow;
  // Listed first, so a denial that comes between the policy's answer and the listing still
  // finds the connection.
  {
    std::lock_guard lock(state_->mu);
    state_->listed[id] = Listed{address, loopback, std::move(close)};
  }
  const Admission admission = policy_->Admit(address, loopback, source).admission;
  if (admission == Admission::Refuse) Leave(id);
  return admission;
}

bool ApprovalGate::MayGoOn(const std::string& address, bool loopback) const {
  return !policy_ || policy_->MayGoOn(address, loopback);
}

void ApprovalGate::Leave(Id id) {
  std::string address;
  {
    std::lock_guard lock(state_->mu);
    auto it = state_->listed.find(id);
    if (it == state_->listed.end()) return;
    address = std::move(it->second.address);
    state_->listed.erase(it);
    for (const auto& [other, l] : state_->listed)
      if (l.address == address) return;
  }
  // The address's last connection: its question, if it has one, goes with it. (The lock is
  // let go first: the policy's event comes back to this gate.)
  if (policy_) policy_->Withdraw(address);
}

}  // namespace orvane::server
