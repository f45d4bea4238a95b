// gtest first: Xlib defines None as a macro.
#include <gtest/gtest.h>

#include "support/x11/monitors_x11.h"

namespace orvane::x11 {
namespace {

ScreenMonitor At(int32_t x, int32_t y, int32_t w, int32_t h) {
  ScreenMonitor m;
  m.x = x;
  m.y = y;
  m.width = w;
  m.height = h;
  return m;
}

// The laptop below the projector's top, a projector, a small monitor low on the right: the
// screen is 4000x1200 with gaps above the laptop, below the projector and above the side.
const std::vector<ScreenMonitor> kThree{At(0, 120, 1920, 1080), At(1920, 0, 1280, 1024), At(3200, 600, 800, 600)};

TEST(ConfineToMonitors, KeepsThePointerOffTheGaps) {
  struct Case {
    Point sent, held;
  } cases[] = {
      {{100, 500}, {100, 500}},      // on the laptop
      {{2000, 10}, {2000, 10}},      // on the projector
      {{3999, 1199}, {3999, 1199}},  // the side's last pixel
      {{100, 50}, {100, 120}},       // above the laptop: its top edge
      {{2500, 1100}, {2500, 1023}},  // below the projector
      {{3500, 100}, {3199, 100}},    // above the side: the projector is nearer
      {{3500, 500}, {3500, 600}},    // just above the side: the side is nearer
      {{1919, 60}, {1920, 60}},      // a pixel left of the projector, above the laptop
  };
  for (const Case& c : cases) {
    const Point got = ConfineToMonitors(c.sent, kThree);
    EXPECT_EQ(got, c.held) << c.sent.x << "," << c.sent.y << " -> " << got.x << "," << got.y;
  }
}

TEST(ConfineToMonitors, WithoutMonitorsThePointIsKept) {
  EXPECT_EQ(ConfineToMonitors({-5, 7}, {}), (Point{-5, 7}));
  EXPECT_EQ(ConfineToMonitors({5, 7}, {At(0, 0, 0, 0)}), (Point{5, 7}));
}

}  // namespace
}  // namespace orvane::x11
