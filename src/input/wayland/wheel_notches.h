#pragma once

#include <algorithm>
#include <array>
#include <cstdint>

namespace orvane::input::wayland {

// Wheel turns in the program's unit (120 a notch) made whole notches for a compositor, the
// part of a notch left over kept for the next turn on that axis.
class WheelNotches {
 public:
  // A wheel turn of this amount is one notch.
  static constexpr int32_t kUnit = 120;
  // Notches sent in one wheel event at most.
  static constexpr int64_t kMax = 1000;

  // The whole notches this turn completes, in the compositor's direction: vertical turns
  // away from the user (positive here) scroll up, which is negative there; horizontal tilts
  // right are positive on both. 0 while the turns add up to less than a notch.
  int32_t Take(bool horizontal, int32_t amount) {
    int64_t& rem = rem_[horizontal ? 1 : 0];
    rem += amount;  // within a notch before, so far inside the 64-bit range
    int64_t notches = rem / kUnit;
    rem -= notches * kUnit;
    notches = std::clamp(notches, -kMax, kMax);
    return static_cast<int32_t>(horizontal ? notches : -notches);
  }

 private:
  std::array<int64_t, 2> rem_{};  // vertical, horizontal
};

}  // namespace orvane::input::wayland
