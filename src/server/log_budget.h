#pragma once
// What the server writes to the log about its peers, within a budget, so that no peer (nor
// all of them together) can wipe the log's history by making it write: each source (an IPv4
// address, an IPv6 /64) may write kPerSource lines a period and all of them kTotal. A line
// beyond the budget is counted, and the first line written in a later period is preceded by
// the count. A repeated failure (the same event, whoever causes it) is written the first
// time in a period and counted after that; its next line says how many there were. Every
// method may be called from any thread.
#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <string_view>

#include "support/clock.h"

namespace orvane::server {

struct LogLimits {
  int64_t perSource = 40;
  int64_t total = 400;
  Clock::Duration period = std::chrono::minutes(1);
};

class LogBudget {
 public:
  using Limits = LogLimits;

  explicit LogBudget(Clock& clock, Limits limits = {});

  // Writes `line` unless this period's budget of `source` or of all sources is spent.
  // True when it was written.
  bool Line(const std::string& source, std::string_view line);
  // Writes `line` the first time `event` happens in a period (and within the total budget);
  // later ones are counted, and the next line written for it ends with the count.
  bool Repeated(const std::string& event, std::string_view line);

 private:
  // Starts a new period when this one is over.
  void RollLocked();
  bool SpendTotalLocked();

  Clock& clock_;
  const Limits limits_;
  std::mutex mu_;
  Clock::TimePoint periodEnds_{};
  bool started_ = false;
  int64_t spent_ = 0;
  int64_t dropped_ = 0;  // lines not written, not yet reported
  std::map<std::string, int64_t, std::less<>> bySource_;
  struct Event {
    Clock::TimePoint next{};  // when the next line for it may be written
    int64_t unwritten = 0;
  };
  std::map<std::string, Event, std::less<>> events_;
  // Sources beyond this many in one period share the budget of the total alone.
  static constexpr std::size_t kMaxSources = 4096;
};

}  // namespace orvane::server
