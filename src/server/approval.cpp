/*
 * Decides whether a phone may connect, must wait for someone's answer or is refused, and tells
 * subscribers when that state changes. Admit puts an unknown address on the waiting list; Allow or
 * Deny settles it, and Withdraw or the passing of time takes it off. The lists and flags are
 * guarded by mutex_, which is released before events go out, because Emit takes it again.
 */
#include "server/approval.h"

#include <algorithm>
#include <utility>

#include "support/log.h"

namespace orvane::server {

namespace {
bool Contains(const std::vector<std::string>& list, std::string_view item) {
  return std::find(list.begin(), list.end(), item) != list.end();
}
void Remove(std::vector<std::string>& list, std::string_view item) {
  std::erase_if(list, [&](const std::string& s) { return s == item; });
}
}  // namespace

ApprovalPolicy::ApprovalPolicy(Clock& clock, ApprovalOptions options) : clock_(clock), options_(options) {}

// Replaces the approved list, dropping empty entries and repeats: "a", "", "a" becomes just "a".
// No event is sent.
void ApprovalPolicy::Load(bool asking, std::vector<std::string> approved) {
  std::lock_guard lock(mutex_);
  asking_ = asking;
  approved_.clear();
  for (auto& a : approved)
    if (!a.empty() && !Contains(approved_, a)) approved_.push_back(std::move(a));
}

bool ApprovalPolicy::Asking() const {
  std::lock_guard lock(mutex_);
  return asking_;
}

bool ApprovalPolicy::IsWaitingLocked(std::string_view address) const {
  const auto now = clock_.Now();
  return std::any_of(waiting_.begin(), waiting_.end(),
                     [&](const Waiter& w) { return w.address == address && now - w.since < options_.waitFor; });
}

// Hands the removed waiters back instead of announcing them, since the caller still holds mutex_.
// A wait ends exactly at waitFor: with 60 s, one begun at 0 still counts at 59 and is gone at 60.
std::vector<ApprovalPolicy::Waiter> ApprovalPolicy::DropExpiredWaitingLocked() {
  const auto now = clock_.Now();
  std::vector<Waiter> expired;
  std::erase_if(waiting_, [&](Waiter& w) {
    if (now - w.since < options_.waitFor) return false;
    expired.push_back(std::move(w));
    return true;
  });
  return expired;
}

void ApprovalPolicy::SetAsking(bool asking) {
  {
    std::lock_guard lock(mutex_);
    asking_ = asking;
    // These waiters get no Withdrawn event of their own; AskingChanged is the only sign that they
    // are gone.
    if (!asking) waiting_.clear();
  }
  Emit({ApprovalEvent::Kind::AskingChanged, {}});
}

std::vector<std::string> ApprovalPolicy::Approved() const {
  std::lock_guard lock(mutex_);
  return approved_;
}

void ApprovalPolicy::SetCanAsk(bool canAsk) {
  std::lock_guard lock(mutex_);
  canAsk_ = canAsk;
}

void ApprovalPolicy::DropExpiredDenials() {
  const auto now = clock_.Now();
  std::erase_if(deniedUntil_, [&](const auto& entry) { return entry.second <= now; });
}

AdmissionResult ApprovalPolicy::Admit(std::string_view address, bool loopback, std::string_view source) {
  std::unique_lock lock(mutex_);
  // Approval is tested before denial, and this early return leaves expired waiters in place for a
  // later call.
  if (loopback || !asking_ || Contains(approved_, address)) return {};
  DropExpiredDenials();
  std::vector<Waiter> expired = DropExpiredWaitingLocked();
  const auto withdrawExpired = [&] {
    for (auto& w : expired) {
      log_.Line(w.source, "phone at " + w.address + " waits no more: nobody answered");
      Emit({ApprovalEvent::Kind::Withdrawn, std::move(w.address)});
    }
  };
  // Without a source, the address stands in for it, so the limit of one waiter per source then
  // applies per address.
  if (source.empty()) source = address;
  const std::string sourceText(source);
  // Must be called with the lock held: it unlocks first so that the events and log lines run
  // outside mutex_.
  auto refuse = [&](const char* reason) {
    lock.unlock();
    withdrawExpired();
    log_.Line(sourceText, "phone at " + std::string(address) + " refused: " + reason);
    return AdmissionResult{Admission::Refuse, reason};
  };
  if (deniedUntil_.contains(address)) return refuse("denied recently");
  // A phone that tries again keeps its first start time and raises no second Asked event.
  if (IsWaitingLocked(address)) {
    lock.unlock();
    withdrawExpired();
    return {Admission::Wait, {}};
  }
  if (!canAsk_) return refuse("nobody can be asked (no tray)");
  const bool sourceWaits =
      std::any_of(waiting_.begin(), waiting_.end(), [&](const Waiter& w) { return w.source == source; });
  if (waiting_.size() >= options_.maxWaiting || sourceWaits) return refuse("too many phones wait for approval");
  waiting_.push_back({std::string(address), std::string(source), clock_.Now()});
  lock.unlock();
  withdrawExpired();
  log_.Line(sourceText, "phone at " + std::string(address) + " waits for approval");
  Emit({ApprovalEvent::Kind::Asked, std::string(address)});
  return {Admission::Wait, {}};
}

void ApprovalPolicy::Withdraw(std::string_view address) {
  std::string source;
  {
    std::lock_guard lock(mutex_);
    auto it = std::find_if(waiting_.begin(), waiting_.end(), [&](const Waiter& w) { return w.address == address; });
    // An address already settled or expired off the list ends here, so its end is not announced
    // twice.
    if (it == waiting_.end()) return;
    source = std::move(it->source);
    waiting_.erase(it);
  }
  log_.Line(source, "phone at " + std::string(address) + " waits no more: it went away");
  Emit({ApprovalEvent::Kind::Withdrawn, std::string(address)});
}

bool ApprovalPolicy::MayGoOn(std::string_view address, bool loopback) const {
  std::lock_guard lock(mutex_);
  return loopback || !asking_ || Contains(approved_, address);
}

// Expired waiters are hidden but not removed; a later Admit drops and announces them.
std::vector<std::string> ApprovalPolicy::Waiting() const {
  std::lock_guard lock(mutex_);
  std::vector<std::string> addresses;
  const auto now = clock_.Now();
  for (const Waiter& w : waiting_)
    if (now - w.since < options_.waitFor) addresses.push_back(w.address);
  return addresses;
}

void ApprovalPolicy::Allow(std::string_view address) {
  {
    std::lock_guard lock(mutex_);
    std::erase_if(waiting_, [&](const Waiter& w) { return w.address == address; });
    // A denial left behind would refuse the phone again once Forget had emptied the approved list.
    deniedUntil_.erase(std::string(address));
    if (!Contains(approved_, address)) approved_.emplace_back(address);
  }
  log::Printf("phone at %.*s approved", static_cast<int>(address.size()), address.data());
  Emit({ApprovalEvent::Kind::Allowed, std::string(address)});
}

void ApprovalPolicy::Deny(std::string_view address) {
  {
    std::lock_guard lock(mutex_);
    std::erase_if(waiting_, [&](const Waiter& w) { return w.address == address; });
    Remove(approved_, address);
    DropExpiredDenials();
    // A full table gives up the denial that ends soonest. Denying an address already in it only
    // renews its time, so nothing has to make room.
    if (deniedUntil_.size() >= options_.maxDenied && !deniedUntil_.contains(address)) {
      auto oldest = std::min_element(deniedUntil_.begin(), deniedUntil_.end(),
                                     [](const auto& a, const auto& b) { return a.second < b.second; });
      deniedUntil_.erase(oldest);
    }
    deniedUntil_.insert_or_assign(std::string(address), clock_.Now() + options_.denyFor);
  }
  log::Printf("phone at %.*s denied", static_cast<int>(address.size()), address.data());
  Emit({ApprovalEvent::Kind::Denied, std::string(address)});
}

// Denials and waiting phones stay as they are.
void ApprovalPolicy::Forget() {
  {
    std::lock_guard lock(mutex_);
    approved_.clear();
  }
  Emit({ApprovalEvent::Kind::Forgotten, {}});
}

int ApprovalPolicy::Subscribe(Listener listener) {
  std::lock_guard lock(mutex_);
  listeners_.emplace(nextSubscription_, std::move(listener));
  return nextSubscription_++;
}

void ApprovalPolicy::Unsubscribe(int subscription) {
  // Waits until running Emit calls finish, so the listener is not called after this returns. A
  // listener must therefore not unsubscribe from within its own call. calling_ is taken before
  // mutex_, the same order as in Emit.
  std::unique_lock calls(calling_);
  std::lock_guard lock(mutex_);
  listeners_.erase(subscription);
}

void ApprovalPolicy::Emit(const ApprovalEvent& event) {
  std::shared_lock calls(calling_);
  // Listeners are called from a copy, with mutex_ free, so they can read the policy, for example
  // through Waiting.
  std::vector<Listener> listeners;
  {
    std::lock_guard lock(mutex_);
    for (const auto& [id, l] : listeners_) listeners.push_back(l);
  }
  for (const auto& l : listeners) l(event);
}

}  // namespace orvane::server
