/*
 * Checks the tray submenu that lets the user pick a monitor or leave the choice on Automatic.
 * Build loads the saved choice and hands it to the overlay's side, played by FakeScreens, and
 * registers a watcher there. A test calls that watcher with made-up screen states and reads the
 * resulting titles and mark from the fake tray. A click saves the pick and then passes it on, and
 * both steps land in one event list, so their order can be checked.
 */
#include "app/laser_screen_menu.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "fakes.h"
#include "support/log.h"

namespace orvane::app {
namespace {

// The overlay's side: records the choices and hands the menu the states a test makes up.
class FakeScreens final : public LaserScreens {
 public:
  explicit FakeScreens(testing::Events& ev) : ev_(ev) {}
  void Watch(std::function<void(const laser::ScreenState&)> w) override { watcher = std::move(w); }
  void Choose(const std::string& id) override { ev_.Add("choose '" + id + "'"); }
  Result<std::string> LoadChoice() override { return load; }
  Error SaveChoice(const std::string& id) override {
    ev_.Add("save '" + id + "'");
    return Error{};
  }

  // An empty id means Automatic, so by default no monitor is remembered.
  Result<std::string> load = std::string();
  std::function<void(const laser::ScreenState&)> watcher;

 private:
  testing::Events& ev_;
};

// The rectangle is x, y, width, height: {0, 120, 1920, 1080} is shown as "1920x1080 at 0,120".
const laser::Monitor kLaptop{"eDP-1:ab", "Built-in", {0, 120, 1920, 1080}, true, false};
const laser::Monitor kProjector{"HDMI-1:cd", "EPSON PJ", {1920, 0, 1280, 1024}, false, false};
const laser::Monitor kSide{"DP-2", "DP-2", {3200, 600, 800, 600}, false, false};

laser::ScreenState State(std::vector<laser::Monitor> monitors, std::string chosen) {
  laser::ScreenState s;
  s.monitors = std::move(monitors);
  // May name a monitor that is not in the list, as when the chosen one is unplugged.
  s.chosenId = chosen;
  // The overlay's automatic choice, here always the projector when it is listed.
  for (size_t i = 0; i < s.monitors.size(); ++i)
    if (s.monitors[i].id == kProjector.id) s.automatic = i;
  return s;
}

class LaserScreenMenuTest : public ::testing::Test {
 protected:
  // The menu's items as shown: title, with "(*)" on the marked one.
  std::vector<std::string> Shown() {
    std::vector<std::string> out;
    for (ItemId id : menu.Items()) {
      const testing::FakeItem& item = tray.items.at(id);
      // Hidden slots are left out. An index into Shown() matches the same index into Items()
      // because the visible items come first.
      if (item.visible) out.push_back(item.title + (item.checked ? " (*)" : ""));
    }
    return out;
  }

  log::Capture logs;
  // The fakes refer to the event list and the menu to the fakes, so the order of these members
  // matters for both construction and destruction.
  testing::Events ev;
  testing::FakeTray tray{ev};
  FakeScreens screens{ev};
  LaserScreenMenu menu{tray, screens};
};

TEST_F(LaserScreenMenuTest, ListsTheMonitorsAndMarksAutomaticUntilAPick) {
  menu.Build();
  EXPECT_EQ(ev.List(), std::vector<std::string>{"choose ''"});
  EXPECT_EQ(Shown(), std::vector<std::string>{"Automatic (*)"});  // nothing known yet
  screens.watcher(State({kLaptop, kProjector, kSide}, ""));
  EXPECT_EQ(Shown(), (std::vector<std::string>{"Automatic (EPSON PJ) (*)", "Built-in (1920x1080 at 0,120)",
                                               "EPSON PJ (1280x1024 at 1920,0)", "DP-2 (800x600 at 3200,600)"}));
  ev.Clear();
  ASSERT_TRUE(menu.Click(menu.Items()[3]));  // the side monitor
  // The pick is saved before it is handed on. The mark then moves with the click itself, without a
  // new state from the watcher.
  EXPECT_EQ(ev.List(), (std::vector<std::string>{"save 'DP-2'", "choose 'DP-2'"}));
  EXPECT_EQ(Shown()[3], "DP-2 (800x600 at 3200,600) (*)");
  EXPECT_EQ(Shown()[0], "Automatic (EPSON PJ)");
  ev.Clear();
  ASSERT_TRUE(menu.Click(menu.Items()[0]));
  EXPECT_EQ(ev.List(), (std::vector<std::string>{"save ''", "choose ''"}));
  EXPECT_EQ(Shown()[0], "Automatic (EPSON PJ) (*)");
  EXPECT_FALSE(menu.Click(12345));  // not the submenu's
  // Three monitors fill slots 1 to 3, so item 5 is hidden. It still belongs to the submenu, hence
  // true, but the list keeps just the two events of the click before.
  EXPECT_TRUE(menu.Click(menu.Items()[5]));  // a hidden slot picks nothing
  EXPECT_EQ(ev.List().size(), 2u);
}

TEST_F(LaserScreenMenuTest, ARememberedMonitorIsHandedOnAndMarkedOnlyWhileConnected) {
  screens.load = std::string("DP-2");
  menu.Build();
  EXPECT_EQ(ev.List(), std::vector<std::string>{"choose 'DP-2'"});
  screens.watcher(State({kLaptop, kProjector, kSide}, "DP-2"));
  EXPECT_EQ(Shown()[3], "DP-2 (800x600 at 3200,600) (*)");
  // The state still carries the chosen id, which is why the mark returns by itself once the
  // monitor is back.
  screens.watcher(State({kLaptop, kProjector}, "DP-2"));  // unplugged: the dot is on Automatic
  EXPECT_EQ(Shown(), (std::vector<std::string>{"Automatic (EPSON PJ) (*)", "Built-in (1920x1080 at 0,120)",
                                               "EPSON PJ (1280x1024 at 1920,0)"}));
  screens.watcher(State({kSide, kLaptop, kProjector}, "DP-2"));  // back, listed first
  EXPECT_EQ(Shown()[1], "DP-2 (800x600 at 3200,600) (*)");
  ev.Clear();
  // Slots follow the order of the current list, so slot 1 now stands for DP-2, which was in slot 3
  // before.
  menu.Click(menu.Items()[1]);
  EXPECT_EQ(ev.List(), (std::vector<std::string>{"save 'DP-2'", "choose 'DP-2'"}));
}

TEST_F(LaserScreenMenuTest, ADamagedFileMeansAutomaticAndIsMendedSoItIsSaidOnce) {
  screens.load = Error::Of("invalid json: unexpected end");
  menu.Build();
  EXPECT_TRUE(logs.Contains("laser screen: invalid json: unexpected end; using Automatic"));
  // Saving the empty choice replaces the damaged content, so the next load succeeds.
  EXPECT_EQ(ev.List(), (std::vector<std::string>{"save ''", "choose ''"}));
}

TEST_F(LaserScreenMenuTest, MoreMonitorsThanSlotsShowTheFirstOnes) {
  menu.Build();
  std::vector<laser::Monitor> many;
  for (int i = 0; i < 10; ++i) {
    const std::string n = std::to_string(i);
    many.push_back({std::string("m").append(n), std::string("M").append(n), {i * 100, 0, 100, 100}, i == 0, false});
  }
  many[4] = kProjector;
  screens.watcher(State(many, ""));
  // Automatic has an item of its own besides the monitor slots.
  EXPECT_EQ(Shown().size(), 1 + LaserScreenMenu::kMaxMonitors);
}

}  // namespace
}  // namespace orvane::app
