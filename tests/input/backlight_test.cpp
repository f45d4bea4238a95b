/*
 * Checks brightness changes made through sysfs-style files. A test writes device folders holding
 * type, max_brightness and brightness, calls ChangeBacklight on their parent and reads the result
 * back. The last step sends the same call through BrightnessChanger to see its error reach the
 * log.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "input/brightness.h"
#include "input/linux/backlight.h"
#include "support/log.h"

namespace orvane::input::sysfs {
namespace {

namespace fs = std::filesystem;

// A stand-in for /sys/class/backlight in a temporary folder.
class Backlight : public ::testing::Test {
 protected:
  // The folder name can recur between runs, so leftovers are deleted before the test starts.
  void SetUp() override {
    root = fs::temp_directory_path() / ("orvane-backlight-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
                                        "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(root);
    fs::create_directories(root);
  }
  void TearDown() override { fs::remove_all(root); }

  // Values are text so that a test can write contents that are no number. Calling it again for the
  // same name overwrites the files.
  void Device(const std::string& name, const std::string& type, const std::string& max, const std::string& cur) {
    fs::create_directories(root / name);
    std::ofstream(root / name / "type") << type << "\n";
    std::ofstream(root / name / "max_brightness") << max << "\n";
    std::ofstream(root / name / "brightness") << cur << "\n";
  }
  // Reading one word drops the trailing newline; a missing file gives an empty string.
  std::string Brightness(const std::string& name) {
    std::ifstream in(root / name / "brightness");
    std::string s;
    in >> s;
    return s;
  }

  fs::path root;
};

// The delta is a percentage of the maximum. With 200, +10 adds 20, so 100 becomes 120 while 195
// would reach 215 and stops at 200.
TEST_F(Backlight, ChangesThePreferredDeviceByPercentOfItsRangeWithinTheRange) {
  struct Case {
    std::string max, cur;
    int64_t delta;
    std::string want;
  };
  const Case cases[] = {
      {"200", "100", 10, "120"}, {"200", "100", -10, "80"}, {"200", "195", 10, "200"},
      {"200", "5", -10, "0"},    {"7", "3", 10, "3"},  // a tenth of 7 is no whole step
      {"255", "300", -10, "255"},                    // above the range: held at its top
  };
  for (const auto& c : cases) {
    Device("acpi_video0", "firmware", c.max, c.cur);
    // A raw device beside the firmware one must keep its 500, which shows that a single device is
    // changed.
    Device("intel_backlight", "raw", "1000", "500");
    EXPECT_TRUE(ChangeBacklight(root.string(), c.delta).Ok());
    EXPECT_EQ(Brightness("acpi_video0"), c.want) << c.max << " " << c.cur << " " << c.delta;
    EXPECT_EQ(Brightness("intel_backlight"), "500");
  }
}

TEST_F(Backlight, ReportsWhatStopsTheChangeAndTheChangerLogsIt) {
  Error none = ChangeBacklight(root.string(), 10);
  EXPECT_EQ(none.Text(), "no backlight device in " + root.string());
  EXPECT_FALSE(ChangeBacklight((root / "missing").string(), 10).Ok());

  Device("a", "raw", "lots", "1");
  EXPECT_EQ(ChangeBacklight(root.string(), 10).Text(), "unexpected contents in " + (root / "a" / "max_brightness").string());

  fs::remove_all(root / "a");
  Device("b", "raw", "100", "1");
  // With a valid maximum but no current value, the failure must come from reading brightness.
  fs::remove(root / "b" / "brightness");
  EXPECT_NE(ChangeBacklight(root.string(), 10).Text().find("cannot read"), std::string::npos);
  fs::create_directories(root / "b" / "brightness");  // readable as nothing, never writable
  EXPECT_FALSE(ChangeBacklight(root.string(), 10).Ok());

  log::Capture capture;
  fs::remove_all(root / "b");
  std::string where = root.string();
  // This spawner runs the task inside Start, so the log line is there when Start returns.
  BrightnessChanger changer([where](int64_t d) { return ChangeBacklight(where, d); }, kBacklightFailure,
                            [](std::function<void()> task) { task(); });
  changer.Start(10);
  EXPECT_TRUE(capture.Contains("brightness change not possible: no backlight device in " + where));
}

}  // namespace
}  // namespace orvane::input::sysfs
