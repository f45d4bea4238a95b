#pragma once
// Who may control this computer when the person at it asks to be asked: a phone is known by
// its network address. Loopback is always let in; an approved address goes on; any other
// waits for the person's decision after its hello. At most a few addresses wait at once (one
// of each source: an IPv4 address, an IPv6 /64), none for longer than waitFor nor once its
// last connection has gone, and a denied address is refused without asking for a while (a
// bounded table). Every method
// may be called from any thread; listeners are called outside the lock.
#include <chrono>
#include <cstddef>
#include <functional>
#include <map>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <vector>

#include "server/log_budget.h"
#include "support/clock.h"

namespace orvane::server {

struct ApprovalOptions {
  std::size_t maxWaiting = 8;
  // A question not decided in this long is dropped (its connections are closed).
  Clock::Duration waitFor = std::chrono::seconds(60);
  Clock::Duration denyFor = std::chrono::minutes(10);
  // Older denials give way first when the table is full.
  std::size_t maxDenied = 64;
};

enum class Admission { Allow, Wait, Refuse };

struct AdmissionResult {
  Admission admission = Admission::Allow;
  // Why a refused address is refused ("denied recently", ...).
  std::string reason;
};

// What happened to an address, for the runtime (release or close its waiting connections),
// the tray (show or drop the question) and the store (save the list).
struct ApprovalEvent {
  // Withdrawn: the address waits no more without a decision (it went away, or nobody
  // answered in time).
  enum class Kind { Asked, Allowed, Denied, Forgotten, AskingChanged, Withdrawn };
  Kind kind;
  std::string address;  // empty for Forgotten and AskingChanged
};

class ApprovalPolicy {
 public:
  using Listener = std::function<void(const ApprovalEvent&)>;

  explicit ApprovalPolicy(Clock& clock, ApprovalOptions options = {});

  // The stored state: whether to ask, and the approved addresses.
  void Load(bool asking, std::vector<std::string> approved);
  bool Asking() const;
  // Turning asking off lets every waiting address go on: none waits any more.
  void SetAsking(bool asking);
  std::vector<std::string> Approved() const;
  // Whether anybody can be asked (false: an unapproved phone is refused at once).
  void SetCanAsk(bool canAsk);

  // A connection from `address` has sent its hello. The first Wait for an address announces
  // it (event Asked, log line); later connections from it wait on the same question.
  // `source` groups addresses of one host (empty: the address alone); one address of each
  // waits at a time.
  AdmissionResult Admit(std::string_view address, bool loopback, std::string_view source = {});
  // The last connection from `address` has gone: it waits no more (event Withdrawn when it
  // did).
  void Withdraw(std::string_view address);
  // Whether a connection from `address` may go on now (approved, loopback or not asking).
  bool MayGoOn(std::string_view address, bool loopback) const;
  // The addresses waiting for a decision, oldest first (none waiting beyond waitFor).
  std::vector<std::string> Waiting() const;

  // The person's decisions. A decision for an address that does not wait still counts (the
  // menu may show it a moment late).
  void Allow(std::string_view address);
  void Deny(std::string_view address);
  // Clears the approved list.
  void Forget();

  // Returns a subscription that Unsubscribe takes back. Unsubscribe waits for calls to
  // listeners under way, so none reaches the listener after it returns; a listener must not
  // unsubscribe.
  int Subscribe(Listener listener);
  void Unsubscribe(int subscription);

 private:
  void Emit(const ApprovalEvent& event);
  void DropExpiredDenials();

  Clock& clock_;
  const ApprovalOptions options_;
  mutable std::mutex mutex_;
  bool asking_ = false;
  bool canAsk_ = true;
  std::vector<std::string> approved_;
  struct Waiter {
    std::string address;
    std::string source;
    Clock::TimePoint since;
  };
  std::vector<Waiter> waiting_;
  bool IsWaitingLocked(std::string_view address) const;
  // Drops the questions older than waitFor.
  std::vector<Waiter> DropExpiredWaitingLocked();
  std::map<std::string, Clock::TimePoint, std::less<>> deniedUntil_;
  std::map<int, Listener> listeners_;
  // What the phones make it write (not the person's decisions), within a budget.
  LogBudget log_{clock_};
  // Held shared while listeners are called, exclusively by Unsubscribe.
  std::shared_mutex calling_;
  int nextSubscription_ = 0;
};

}  // namespace orvane::server
