#include "server/approval_gate.h"

#include <asio/io_context.hpp>
#include <asio/post.hpp>

namespace orvane::server {

ApprovalGate::ApprovalGate(ApprovalPolicy* policy, ConnectionRegistry& registry, asio::io_context& io)
    : policy_(policy), registry_(registry), io_(io) {}

ApprovalGate::~ApprovalGate() { Shut(); }

void ApprovalGate::Open() {
  if (!policy_ || subscription_ >= 0) return;
  subscription_ = policy_->Subscribe([this](const ApprovalEvent& event) { OnEvent(event); });
}

void ApprovalGate::Shut() {
  // Waits for a listener call under way: that call only posts, so this never waits for the
  // I/O thread.
  if (subscription_ < 0) return;
  policy_->Unsubscribe(subscription_);
  subscription_ = -1;
}

void ApprovalGate::OnEvent(const ApprovalEvent& event) {
  using Kind = ApprovalEvent::Kind;
  if (event.kind != Kind::Denied && event.kind != Kind::Forgotten && event.kind != Kind::Withdrawn) return;
  // Read after the policy's change: a connection whose Enter got its answer before a denial
  // has its mark by then, so the denial still closes it.
  const uint64_t upTo = entered_.load();
  // The connections are closed on the I/O thread, a moment after the decision; so is their
  // queue stopped, and motion it holds already may still be applied for up to one tick. The
  // job runs only while the I/O context runs, so before the gate and the registry go.
  asio::post(io_, [this, event, upTo] {
    registry_.CloseListed(upTo, [&](const ConnectionRegistry::Peer& peer) {
      switch (event.kind) {
        case Kind::Denied:
          return !peer.loopback && peer.address == event.address;
        case Kind::Withdrawn:
          // What still waits on the question (a connection that came as the last one left;
          // those of an address nobody answered).
          return peer.address == event.address && !policy_->MayGoOn(peer.address, peer.loopback);
        default:
          return !policy_->MayGoOn(peer.address, peer.loopback);
      }
    });
  });
}

Admission ApprovalGate::Enter(Id id, bool loopback, const std::string& source) {
  if (!policy_) return Admission::Allow;
  const ConnectionRegistry::Peer* peer = registry_.PeerOf(id);
  if (!peer) return Admission::Refuse;
  // Marked before the policy answers: an event that comes after the answer reads this mark
  // or a later one, and its job runs on this thread after Enter.
  registry_.List(id, ++entered_, loopback);
  const Admission admission = policy_->Admit(peer->address, loopback, source).admission;
  if (admission == Admission::Refuse) Leave(id);
  return admission;
}

bool ApprovalGate::MayGoOn(const std::string& address, bool loopback) const {
  return !policy_ || policy_->MayGoOn(address, loopback);
}

void ApprovalGate::Leave(Id id) {
  // The policy's event comes back to this gate as a job for later: nothing is held here.
  if (auto address = registry_.Unlist(id); address && policy_) policy_->Withdraw(*address);
}

}  // namespace orvane::server
