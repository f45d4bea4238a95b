#include "laser/wayland/outputs.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "laser/placement.h"

namespace orvane::laser::wayland {
namespace {

OutputInfo Output(const char* name, const char* model, Rect logical, bool done = true) {
  return OutputInfo{name, "headless", model, logical, done};
}

TEST(WaylandOutputs, BecomeMonitorsWithStableIdsAndTheOneAtTheOriginPrimary) {
  const std::vector<Monitor> got = MonitorsOf({
      Output("HDMI-A-1", "", {1920, 0, 1280, 1024}),
      Output("eDP-1", "headless", {0, 0, 1920, 1080}),
      Output("DP-2", "P2415", {3200, 0, 800, 600}, /*done=*/false),  // not described yet
      Output("DP-3", "P2415", {4000, 0, 0, 0}),                     // no size: not a place to show
  });
  ASSERT_EQ(got.size(), 2u);
  // The id: the connector and FNV-1a of "make\nmodel", as the remembered choice names it.
  EXPECT_EQ(got[0].id, "HDMI-A-1:4b6b75d4");
  EXPECT_EQ(got[0].name, "HDMI-A-1");  // no model: the connector
  EXPECT_EQ(got[0].rect, (Rect{1920, 0, 1280, 1024}));
  EXPECT_FALSE(got[0].primary);
  EXPECT_EQ(got[1].id, "eDP-1:cc3ef5ff");
  EXPECT_EQ(got[1].name, "headless");
  EXPECT_TRUE(got[1].primary);
  // A monitor of another model on the same connector is another choice.
  EXPECT_NE(MonitorsOf({Output("eDP-1", "other", {0, 0, 1920, 1080})})[0].id, got[1].id);
  // Nothing at the origin: the first is the primary.
  const std::vector<Monitor> shifted =
      MonitorsOf({Output("A", "", {10, 0, 100, 100}), Output("B", "", {110, 0, 100, 100})});
  EXPECT_TRUE(shifted[0].primary);
  EXPECT_FALSE(shifted[1].primary);
}

TEST(WaylandOutputs, TheWindowsCentrePicksTheOutputAndTheOffsetIsFromItsCorner) {
  const std::vector<OutputInfo> outputs = {Output("A", "", {0, 120, 1920, 1080}), Output("B", "", {1920, 0, 1280, 1024})};
  struct Case {
    int32_t left, top;
    SurfacePlace want;
  };
  const Case cases[] = {
      {953, 653, {0, 953, 533}},
      {2553, 505, {1, 633, 505}},
      // The window straddles the edge: its centre (1920,600) is on B.
      {1913, 593, {1, -7, 593}},
      {1912, 593, {0, 1912, 473}},
      // In the gap above A: on no output, placed on the desktop as it is.
      {100, 50, {std::nullopt, 100, 50}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(PlaceOnOutputs(outputs, c.left, c.top), c.want) << c.left << "," << c.top;
  }
  EXPECT_EQ(PlaceOnOutputs({Output("A", "", {0, 0, 1920, 1080}, false)}, 5, 5), (SurfacePlace{std::nullopt, 5, 5}));
}

int Lit(const std::vector<uint32_t>& px) { return static_cast<int>(std::count(px.begin(), px.end(), 0xFFFF0000u)); }

TEST(WaylandOutputs, TheDotIsTheX11WindowsDiscAndClearsAgainWhereItWas) {
  const int32_t w = 40, h = 30;
  std::vector<uint32_t> px(size_t(w) * h, 0);
  PaintDot(px.data(), w, h, 10, 5, true);
  EXPECT_EQ(Lit(px), 147);
  // The X server's arc: one pixel on the top row, the widest row eighth, corners empty.
  EXPECT_EQ(px[5 * w + 17], 0xFFFF0000u);
  EXPECT_EQ(px[5 * w + 16], 0u);
  EXPECT_EQ(px[12 * w + 10], 0xFFFF0000u);
  EXPECT_EQ(px[12 * w + 23], 0xFFFF0000u);
  EXPECT_EQ(px[5 * w + 10], 0u);
  EXPECT_EQ(px[18 * w + 23], 0u);
  PaintDot(px.data(), w, h, 10, 5, false);
  EXPECT_EQ(Lit(px), 0);
  // Past every edge only what falls inside is drawn (the rest is not written: a guard
  // row around the image stays untouched).
  std::vector<uint32_t> guarded(size_t(w) * (h + 2), 0x12345678u);
  uint32_t* image = guarded.data() + w;
  std::fill(image, image + size_t(w) * h, 0u);
  for (auto [x, y] : {std::pair{-13, -13}, {w - 1, h - 1}, {-7, 20}, {35, -3}}) PaintDot(image, w, h, x, y, true);
  EXPECT_TRUE(std::all_of(guarded.begin(), guarded.begin() + w, [](uint32_t p) { return p == 0x12345678u; }));
  EXPECT_TRUE(std::all_of(guarded.end() - w, guarded.end(), [](uint32_t p) { return p == 0x12345678u; }));
  EXPECT_GT(Lit(guarded), 0);
}

}  // namespace
}  // namespace orvane::laser::wayland
