#include "server/log_budget.h"

#include <utility>

#include "support/log.h"

namespace orvane::server {

LogBudget::LogBudget(Clock& clock, Limits limits) : clock_(clock), limits_(limits) {}

void LogBudget::RollLocked() {
  const auto now = clock_.Now();
  if (started_ && now < periodEnds_) return;
  started_ = true;
  periodEnds_ = now + limits_.period;
  spent_ = 0;
  bySource_.clear();
  if (dropped_ > 0) {
    log::Printf("%lld log lines about peers left out (too many in a minute)",
                static_cast<long long>(dropped_));
    dropped_ = 0;
    ++spent_;
  }
}

bool LogBudget::SpendTotalLocked() {
  if (spent_ >= limits_.total) return false;
  ++spent_;
  return true;
}

bool LogBudget::Line(const std::string& source, std::string_view line) {
  {
    std::lock_guard lock(mu_);
    RollLocked();
    auto it = bySource_.find(source);
    if (it == bySource_.end() && bySource_.size() < kMaxSources) it = bySource_.emplace(source, 0).first;
    if (it != bySource_.end() && it->second >= limits_.perSource) {
      ++dropped_;
      return false;
    }
    if (!SpendTotalLocked()) {
      ++dropped_;
      return false;
    }
    if (it != bySource_.end()) ++it->second;
  }
  log::Line(line);
  return true;
}

bool LogBudget::Repeated(const std::string& event, std::string_view line) {
  int64_t unwritten = 0;
  {
    std::lock_guard lock(mu_);
    RollLocked();
    const auto now = clock_.Now();
    Event& e = events_[event];
    if (now < e.next) {
      ++e.unwritten;
      return false;
    }
    if (!SpendTotalLocked()) {
      ++e.unwritten;
      return false;
    }
    e.next = now + limits_.period;
    unwritten = std::exchange(e.unwritten, 0);
  }
  if (unwritten == 0) {
    log::Line(line);
  } else {
    log::Line(std::string(line) + " (and " + std::to_string(unwritten) + " times more since it was last written)");
  }
  return true;
}

}  // namespace orvane::server
