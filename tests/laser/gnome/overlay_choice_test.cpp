/*
 * Checks which laser dot ChooseLaser picks for a session and what it logs about the choice. The
 * session is plain data, so no desktop or shell is needed. The log's length follows the outcome:
 * nothing outside GNOME on Wayland, one line when the extension draws, and two when the X11 dot
 * takes over.
 */
#include "laser/gnome/overlay_choice.h"

#include <gtest/gtest.h>

namespace orvane::laser::gnome {
namespace {

LaserSession Gnome() {
  LaserSession s;
  s.waylandDisplay = "wayland-0";
  s.currentDesktop = "GNOME";
  return s;
}

TEST(ChooseLaser, OnlyGnomeWaylandSessionsAreConcerned) {
  struct Case {
    std::string wayland, desktop;
    bool gnome;
  };
  // The desktop value is a colon-separated list in which one whole entry must be GNOME:
  // "ubuntu:GNOME" counts and "GNOMEish" does not. An empty Wayland display rules the session out
  // whatever the desktop.
  for (const Case& c : {Case{"wayland-0", "GNOME", true}, Case{"wayland-0", "ubuntu:GNOME", true},
                        Case{"wayland-1", "GNOME-Classic:GNOME", true}, Case{"", "GNOME", false},
                        Case{"wayland-0", "KDE", false}, Case{"wayland-0", "sway", false},
                        Case{"wayland-0", "GNOMEish", false}, Case{"wayland-0", "", false}}) {
    LaserSession s;
    s.waylandDisplay = c.wayland;
    s.currentDesktop = c.desktop;
    EXPECT_EQ(IsGnomeWayland(s), c.gnome) << c.wayland << " " << c.desktop;
    if (!c.gnome) {
      // Off GNOME Wayland the platform's window is kept without a word, even with the extension there.
      s.extensionAnswers = true;
      const LaserChoice choice = ChooseLaser(s);
      EXPECT_FALSE(choice.useExtension);
      EXPECT_TRUE(choice.log.empty());
    }
  }
}

TEST(ChooseLaser, TheExtensionDrawsTheDotWhenItAnswers) {
  LaserSession s = Gnome();
  // The answer alone decides: shellAnswers and extensionState keep their defaults here.
  s.extensionAnswers = true;
  const LaserChoice choice = ChooseLaser(s);
  EXPECT_TRUE(choice.useExtension);
  EXPECT_EQ(choice.log, std::vector<std::string>{"laser: GNOME Shell extension orvane-laser@orvane-server"});
}

TEST(ChooseLaser, WithoutTheExtensionTheLogSaysWhyAndHowToEnableIt) {
  struct Case {
    bool shellAnswers;
    std::optional<int> state;
    std::string why;
  };
  const std::string fallback =
      "laser: falling back to the X11 dot through XWayland: it shows above X11 windows only, and clicks on it do not "
      "reach Wayland windows under it";
  // States 2 and 6 share one wording, a number without a wording of its own (42) is printed as it
  // is, and no state at all means the shell does not know the extension. When the shell itself is
  // silent, that is the reason given.
  for (const Case& c : {Case{true, 2, "is not enabled"}, Case{true, 6, "is not enabled"},
                        Case{true, std::nullopt, "is not known to GNOME Shell"},
                        Case{true, 3, "failed to start in GNOME Shell"},
                        Case{true, 4, "is not made for this version of GNOME Shell"},
                        Case{true, 1, "is enabled but does not answer"}, Case{true, 42, "is in state 42"},
                        Case{false, std::nullopt, "cannot be asked: GNOME Shell does not answer"}}) {
    LaserSession s = Gnome();
    s.shellAnswers = c.shellAnswers;
    s.extensionState = c.state;
    const LaserChoice choice = ChooseLaser(s);
    EXPECT_FALSE(choice.useExtension);
    // Stops the test here if the count is wrong, since the checks below index both lines.
    ASSERT_EQ(choice.log.size(), 2u);
    // rfind from position 0 can match only at the start, so this tests for a prefix.
    EXPECT_EQ(choice.log[0].rfind("laser: the GNOME Shell extension orvane-laser@orvane-server " + c.why, 0), 0u)
        << choice.log[0];
    EXPECT_NE(choice.log[0].find("; enable it once (gnome-extensions enable orvane-laser@orvane-server, or the "
                                 "Extensions app), then log out and in"),
              std::string::npos)
        << choice.log[0];
    EXPECT_EQ(choice.log[1], fallback);
  }
}

}  // namespace
}  // namespace orvane::laser::gnome
