/*
 * Checks the plain arithmetic that places the dot, without a window or an overlay. A delta is
 * scaled to whole pixels, and the result is added to an offset held within half the screen; the
 * general range limit is checked by itself. Many cases sit at the ends of the 32-bit range, where
 * a plain conversion or sum would overflow.
 */
#include "laser/placement.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace orvane::laser {
namespace {

constexpr int32_t kMax = std::numeric_limits<int32_t>::max();
constexpr int32_t kMin = std::numeric_limits<int32_t>::min();

TEST(ClampIntTest, KeepsValuesInsideAndStopsAtEitherEnd) {
  // Both ends are allowed results: 7 and 1913 keep a 14 px dot whole on a 1920 px wide screen.
  EXPECT_EQ(ClampInt(5, 7, 1913), 7);
  EXPECT_EQ(ClampInt(7, 7, 1913), 7);
  EXPECT_EQ(ClampInt(960, 7, 1913), 960);
  EXPECT_EQ(ClampInt(1920, 7, 1913), 1913);
  EXPECT_EQ(ClampInt(kMin, -960, 960), -960);
  EXPECT_EQ(ClampInt(kMax, -960, 960), 960);
}

struct DeltaCase {
  double delta;
  int32_t pixels;
};

class ScaledDeltaTest : public testing::TestWithParam<DeltaCase> {};

TEST_P(ScaledDeltaTest, TruncatesTowardZeroAndSaturates) {
  EXPECT_EQ(ScaledDelta(GetParam().delta), GetParam().pixels) << GetParam().delta;
}

// The scale is 3600: 596523 gives 2147482800, which still fits, while 596524 gives 2147486400,
// past the maximum of 2147483647. NaN becomes 0 and so moves nothing.
INSTANTIATE_TEST_SUITE_P(
    Cases, ScaledDeltaTest,
    testing::Values(DeltaCase{0.01, 36}, DeltaCase{-0.01, -36}, DeltaCase{0.0002, 0},  // 0.72
                    DeltaCase{-0.0005, -1},                                            // -1.8
                    DeltaCase{0.001, 3}, DeltaCase{10, 36000}, DeltaCase{-0.0, 0},
                    // Products that do not fit 32 bits saturate instead of being undefined.
                    DeltaCase{596523.0, 2147482800}, DeltaCase{596524.0, kMax},
                    DeltaCase{-596524.0, kMin}, DeltaCase{1e300, kMax}, DeltaCase{-1e300, kMin},
                    DeltaCase{std::numeric_limits<double>::infinity(), kMax},
                    DeltaCase{-std::numeric_limits<double>::infinity(), kMin},
                    DeltaCase{std::numeric_limits<double>::quiet_NaN(), 0},
                    DeltaCase{std::numeric_limits<double>::max(), kMax}));

TEST(MovedOffsetTest, ClampsToHalfTheScreenWithoutOverflow) {
  EXPECT_EQ(MovedOffset(0, 36, 960), 36);
  EXPECT_EQ(MovedOffset(950, 36, 960), 960);
  EXPECT_EQ(MovedOffset(-950, -36, 960), -960);
  // The extreme deltas, including the negation of the smallest one, from either end.
  EXPECT_EQ(MovedOffset(960, kMax, 960), 960);
  EXPECT_EQ(MovedOffset(-960, kMin, 960), -960);
  // Widened before the negation, because 2147483648 does not fit in 32 bits.
  EXPECT_EQ(MovedOffset(960, -int64_t{kMin}, 960), 960);
  EXPECT_EQ(MovedOffset(0, 0, 0), 0);
}

}  // namespace
}  // namespace orvane::laser
