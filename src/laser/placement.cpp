/*
 * Turns orientation deltas into whole-pixel steps and keeps the running offset within a symmetric
 * range, saturating instead of overflowing.
 */
#include "laser/placement.h"

#include <cmath>
#include <limits>

namespace orvane::laser {

int32_t ClampInt(int32_t value, int32_t minValue, int32_t maxValue) {
  if (value < minValue) return minValue;
  if (value > maxValue) return maxValue;
  return value;
}

int32_t ScaledDelta(double delta) {
  const double pixels = std::trunc(delta * kMoveScale);
  // NaN fails both range comparisons below, so without this test it would reach the cast, which is
  // undefined for it.
  if (std::isnan(pixels)) return 0;
  // Both bounds are exact doubles; everything strictly between them converts exactly.
  if (pixels >= 2147483648.0) return std::numeric_limits<int32_t>::max();
  if (pixels <= -2147483648.0) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(pixels);
}

int32_t MovedOffset(int32_t offset, int64_t delta, int32_t half) {
  const int64_t sum = int64_t{offset} + delta;  // |sum| < 2^33: no overflow
  // With half 960, offset 950 plus delta 20 gives 970 and returns 960.
  if (sum < -int64_t{half}) return -half;
  if (sum > int64_t{half}) return half;
  return static_cast<int32_t>(sum);
}

}  // namespace orvane::laser
