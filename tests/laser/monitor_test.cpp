/*
 * Checks how a monitor is picked for the dot, as an index into the list passed in, so the order of
 * each list matters. A remembered id wins while its monitor is connected. Otherwise monitors other
 * than the primary come first, those with a full-screen window ahead of the rest, then the larger,
 * then the earlier; the primary is left for when there is no other.
 */
#include "laser/monitor.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace orvane::laser {
namespace {

Monitor Screen(const char* id, Rect rect, bool primary = false, bool fullScreen = false) {
  return Monitor{id, id, rect, primary, fullScreen};
}

// The laptop has the largest area of the three (2,073,600 pixels against 1,310,720 and 480,000),
// so a pick by size alone would wrongly land on the primary.
const Monitor kLaptop = Screen("laptop", {0, 120, 1920, 1080}, true);
const Monitor kProjector = Screen("projector", {1920, 0, 1280, 1024});
const Monitor kSide = Screen("side", {3200, 600, 800, 600});

// The unnamed namespace keeps this type apart from the ChoiceCase of the backend tests.
struct ChoiceCase {
  const char* what;
  std::vector<Monitor> monitors;
  // A remembered monitor id; empty leaves the pick automatic.
  std::string chosen;
  // Empty only when no monitor is known.
  std::optional<size_t> want;
};

class ChooseMonitorTest : public testing::TestWithParam<ChoiceCase> {};

TEST_P(ChooseMonitorTest, PicksTheMonitor) {
  EXPECT_EQ(ChooseMonitor(GetParam().monitors, GetParam().chosen), GetParam().want) << GetParam().what;
}

// With full-screen windows on the laptop and the side monitor, the primary's is ignored and the
// side monitor wins at index 2, though the projector is larger.
INSTANTIATE_TEST_SUITE_P(
    Table, ChooseMonitorTest,
    testing::Values(
        ChoiceCase{"none known", {}, "", std::nullopt},
        ChoiceCase{"one monitor", {kLaptop}, "", 0},
        ChoiceCase{"one monitor, another remembered", {kLaptop}, "projector", 0},
        ChoiceCase{"one monitor, not flagged primary", {kProjector}, "", 0},
        ChoiceCase{"two, primary left", {kLaptop, kProjector}, "", 1},
        ChoiceCase{"two, primary right",
                   {Screen("left", {-1280, 0, 1280, 1024}), Screen("main", {0, 0, 1920, 1080}, true)}, "", 0},
        ChoiceCase{"negative coordinates above",
                   {Screen("main", {0, 0, 1366, 768}, true), Screen("above", {-200, -1080, 1920, 1080})}, "", 1},
        ChoiceCase{"three: the largest other than the primary", {kLaptop, kProjector, kSide}, "", 1},
        ChoiceCase{"three, the primary not first", {kSide, kProjector, kLaptop}, "", 1},
        ChoiceCase{"equal sizes: the first of them",
                   {kLaptop, Screen("a", {1920, 0, 800, 600}), Screen("b", {2720, 0, 800, 600})}, "", 1},
        ChoiceCase{"remembered and connected", {kLaptop, kProjector, kSide}, "side", 2},
        ChoiceCase{"remembered primary", {kLaptop, kProjector, kSide}, "laptop", 0},
        ChoiceCase{"remembered and unplugged: automatic", {kLaptop, kProjector}, "side", 1},
        ChoiceCase{"remembered and plugged back", {kSide, kLaptop, kProjector}, "side", 0},
        ChoiceCase{"a full-screen window on the smaller of two others",
                   {kLaptop, kProjector, Screen("side", {3200, 600, 800, 600}, false, true)}, "", 2},
        ChoiceCase{"a full-screen window on the primary only counts for nothing",
                   {Screen("laptop", {0, 120, 1920, 1080}, true, true), kSide, kProjector}, "", 2},
        ChoiceCase{"full-screen windows on both: the larger",
                   {Screen("laptop", {0, 120, 1920, 1080}, true, true),
                    Screen("side", {3200, 600, 800, 600}, false, true),
                    Screen("projector", {1920, 0, 1280, 1024}, false, true)},
                   "", 2},
        ChoiceCase{"every monitor flagged primary: the first", {kLaptop, Screen("x", {1920, 0, 800, 600}, true)}, "",
                   0}));

// The table's "side" row gets 2 from this same list; without a remembered id the projector at 1
// wins.
TEST(AutomaticMonitorTest, IgnoresTheChoice) {
  EXPECT_EQ(AutomaticMonitor({kLaptop, kProjector, kSide}), 1u);
  EXPECT_EQ(AutomaticMonitor({}), std::nullopt);
}

}  // namespace
}  // namespace orvane::laser
