#pragma once
// The dot's arithmetic: sizes, the scale from orientation deltas to pixels, clamping.
#include <cstdint>

namespace orvane::laser {

inline constexpr int32_t kDotSize = 14;            // window and dot, pixels
inline constexpr int32_t kDotMargin = kDotSize / 2;  // the dot's centre stays this far inside
inline constexpr double kMoveScale = 3600.0;        // pixels per unit of pitch or yaw

// Window-position flags. The values are the Windows ones, so the Windows window passes
// them through unchanged; other platforms translate them.
inline constexpr uint32_t kPlaceNoSize = 0x0001;
inline constexpr uint32_t kPlaceNoActivate = 0x0010;
inline constexpr uint32_t kPlaceShowWindow = 0x0040;

// minValue if value is below it, else maxValue if value is above that, else value.
int32_t ClampInt(int32_t value, int32_t minValue, int32_t maxValue);

// delta × kMoveScale truncated toward zero. A product outside the 32-bit range saturates
// at its end, and NaN counts as no motion, so the conversion is always defined.
int32_t ScaledDelta(double delta);

// ClampInt(offset + delta, -half, half), with the sum taken in 64 bits so that no delta
// can overflow it.
int32_t MovedOffset(int32_t offset, int64_t delta, int32_t half);

}  // namespace orvane::laser
