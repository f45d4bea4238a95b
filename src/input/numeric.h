#pragma once
// Conversions that have no undefined behaviour for any input: NaN becomes 0 and values
// outside the target type saturate at its bounds.
#include <cmath>
#include <cstdint>
#include <limits>

namespace orvane::input {

template <class Int>
Int TruncSaturate(double v) {
  if (std::isnan(v)) return 0;
  // The bounds as doubles: max()+1 is a power of two, so it is exact.
  constexpr double lo = static_cast<double>(std::numeric_limits<Int>::min());
  constexpr double hiExclusive = -lo;
  if (v <= lo) return std::numeric_limits<Int>::min();
  if (v >= hiExclusive) return std::numeric_limits<Int>::max();
  return static_cast<Int>(v);  // truncates toward zero
}

inline int32_t Saturate32(int64_t v) {
  if (v < std::numeric_limits<int32_t>::min()) return std::numeric_limits<int32_t>::min();
  if (v > std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
  return static_cast<int32_t>(v);
}

}  // namespace orvane::input
