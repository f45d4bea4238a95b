/*
 * Runs ChooseLaserBackend over a table of sessions and checks both the backend it picks and the
 * log it returns. The log is compared line by line because it is what tells a user why the dot is
 * an X11 window or a layer-shell surface. Each row builds its input with Session, and the row's
 * name becomes the test's name.
 */
#include "laser/linux/laser_backend.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace orvane::laser {
namespace {

using ::testing::ElementsAreArray;

// An empty forced name means ORVANE_LASER_BACKEND asks for nothing. The fields are filled by
// position, so swapping the two neighbouring bools would still compile.
LaserSession Session(const char* display, bool connected, bool layerShell, const char* forced = "") {
  return LaserSession{display, connected, layerShell, forced, false};
}

struct ChoiceCase {
  // Ends up in the gtest name, so it must be unique and hold only letters, digits and underscores.
  const char* name;
  LaserSession session;
  LaserBackend want;
  // Must match in full: a missing, extra or reordered line fails the case.
  std::vector<std::string> wantLog;
};

class ChoiceTest : public ::testing::TestWithParam<ChoiceCase> {};

TEST_P(ChoiceTest, PicksTheWindowAndSaysWhich) {
  const auto& c = GetParam();
  const LaserBackendChoice got = ChooseLaserBackend(c.session);
  EXPECT_EQ(got.backend, c.want);
  EXPECT_THAT(got.log, ElementsAreArray(c.wantLog));
}

// Expected only where an unforced Wayland session ends up on X11 and nobody has explained it yet.
const std::string kFallback =
    "laser: falling back to an X11 window through XWayland: the dot shows above X11 windows only, and clicks on it "
    "do not reach Wayland windows beneath";

// An unforced session without layer shell logs three lines: the reason, kFallback and the pick.
// Forcing layer-shell on that session drops kFallback, leaving two. DeadWaylandDisplay claims
// layer shell while unconnected, so the connection has to be checked first.
INSTANTIATE_TEST_SUITE_P(
    Cases, ChoiceTest,
    ::testing::Values(
        ChoiceCase{"X11Session", Session("", false, false), LaserBackend::kX11, {"laser: X11 window"}},
        ChoiceCase{"LayerShell", Session("wayland-1", true, true), LaserBackend::kLayerShell,
                   {"laser: Wayland layer shell"}},
        ChoiceCase{"WaylandWithoutLayerShell",
                   Session("wayland-0", true, false),
                   LaserBackend::kX11,
                   {"laser: the Wayland session offers no zwlr_layer_shell_v1", kFallback, "laser: X11 window"}},
        // A stale WAYLAND_DISPLAY (no compositor there) offers nothing, whatever it is.
        ChoiceCase{"DeadWaylandDisplay",
                   Session("wayland-9", false, true),
                   LaserBackend::kX11,
                   {"laser: cannot connect to Wayland display wayland-9", kFallback, "laser: X11 window"}},
        // On GNOME the extension's choice has said why the X11 dot stands in.
        ChoiceCase{"WaylandWithoutLayerShellAfterGnomesChoice",
                   [] {
                     // Same session as WaylandWithoutLayerShell, so the flag alone cuts the log
                     // from three lines to one; the backend stays kX11.
                     LaserSession s = Session("wayland-0", true, false);
                     s.fallbackExplained = true;
                     return s;
                   }(),
                   LaserBackend::kX11,
                   {"laser: X11 window"}},
        ChoiceCase{"ForcedX11OnLayerShell", Session("wayland-1", true, true, "x11"), LaserBackend::kX11,
                   {"laser: X11 window, as ORVANE_LASER_BACKEND asks"}},
        ChoiceCase{"ForcedLayerShell", Session("wayland-1", true, true, "layer-shell"), LaserBackend::kLayerShell,
                   {"laser: Wayland layer shell, as ORVANE_LASER_BACKEND asks"}},
        ChoiceCase{"ForcedLayerShellNotOffered",
                   Session("wayland-0", true, false, "layer-shell"),
                   LaserBackend::kX11,
                   {"laser: the Wayland session offers no zwlr_layer_shell_v1, but ORVANE_LASER_BACKEND asks for "
                    "layer-shell",
                    "laser: X11 window"}},
        ChoiceCase{"ForcedLayerShellWithoutWayland",
                   Session("", false, false, "layer-shell"),
                   LaserBackend::kX11,
                   {"laser: no Wayland display, but ORVANE_LASER_BACKEND asks for layer-shell", "laser: X11 window"}},
        ChoiceCase{"UnknownForcedName",
                   Session("wayland-1", true, true, "gtk"),
                   LaserBackend::kLayerShell,
                   {"laser: ORVANE_LASER_BACKEND=gtk names no backend (layer-shell, x11); choosing by the session",
                    "laser: Wayland layer shell"}}),
    [](const ::testing::TestParamInfo<ChoiceCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace orvane::laser
