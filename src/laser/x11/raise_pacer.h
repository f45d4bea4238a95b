#pragma once
// When the covered dot goes back on top. Another always-on-top window that raises itself
// whenever it is covered would otherwise trade places with the dot as fast as the X server
// allows: the dot is raised at once when covered after a quiet spell, and otherwise once the
// interval since its last raise has passed.
#include <chrono>
#include <optional>

namespace orvane::laser::x11 {

class RaisePacer {
 public:
  using TimePoint = std::chrono::steady_clock::time_point;
  using Duration = std::chrono::steady_clock::duration;

  // At most four raises a second.
  static constexpr Duration kMinInterval = std::chrono::milliseconds(250);

  explicit RaisePacer(Duration minInterval = kMinInterval) : minInterval_(minInterval) {}

  // The dot was found covered at `now`: true when it is to be raised now (then call
  // Raised); otherwise a raise is owed at OwedAt().
  bool Covered(TimePoint now) {
    if (!raised_ || now - lastRaise_ >= minInterval_) return true;
    owed_ = true;
    return false;
  }
  // The dot went on top at `now`, for being covered or by a placement.
  void Raised(TimePoint now) {
    lastRaise_ = now;
    raised_ = true;
    owed_ = false;
  }
  // The dot was hidden: nothing is owed.
  void Drop() { owed_ = false; }

  // When the owed raise is due, if one is owed.
  std::optional<TimePoint> OwedAt() const {
    if (!owed_) return std::nullopt;
    return lastRaise_ + minInterval_;
  }
  bool Due(TimePoint now) const { return owed_ && now >= lastRaise_ + minInterval_; }

 private:
  Duration minInterval_;
  TimePoint lastRaise_{};
  bool raised_ = false;  // lastRaise_ holds a time
  bool owed_ = false;    // covered within the interval, not raised since
};

}  // namespace orvane::laser::x11
