/*
 * Checks that the chosen laser screen survives being stored as a one-key JSON object and read
 * back, first on strings alone and then through a real file. The file test works in a fresh folder
 * named by XDG_CONFIG_HOME, so the path used by load and save must land there.
 */
#include "config/laser_screen.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include "config_env.h"

namespace orvane::config {
namespace {

namespace fs = std::filesystem;

TEST(LaserScreen, EncodesAndDecodes) {
  const std::string id = R"(\\?\DISPLAY#Default_Monitor#0002&0000#{e6f07b5f})";
  EXPECT_EQ(EncodeLaserScreen("DP-1:3f0c"), "{\n  \"screen\": \"DP-1:3f0c\"\n}");
  auto back = DecodeLaserScreen(EncodeLaserScreen(id));
  ASSERT_TRUE(back.Ok()) << back.Error().Text();
  EXPECT_EQ(*back, id);
  EXPECT_EQ(*DecodeLaserScreen("{}"), "") << "no key: Automatic";
  EXPECT_EQ(*DecodeLaserScreen(R"({"screen": null})"), "");
  EXPECT_TRUE(DecodeLaserScreen(R"({"screen": 3})").Failed());
  EXPECT_TRUE(DecodeLaserScreen(R"({"screen": "DP)").Failed());
}

class LaserScreenFile : public testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/orvane-laser-screen-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    root_ = pattern;
    sys::SetEnv("XDG_CONFIG_HOME", root_.string());
  }
  void TearDown() override { fs::remove_all(root_); }
  fs::path file() const { return root_ / "orvane" / "laser-screen.json"; }

  // Built before SetUp changes the environment and destroyed after TearDown, so it records and
  // restores the values from before the test.
  EnvGuard env_{"XDG_CONFIG_HOME", "HOME"};
  fs::path root_;
};

TEST_F(LaserScreenFile, MissingIsAutomaticDamagedFailsAndASaveReplacesIt) {
  auto missing = LoadLaserScreen();
  ASSERT_TRUE(missing.Ok()) << missing.Error().Text();
  EXPECT_EQ(*missing, "");
  EXPECT_FALSE(fs::exists(file())) << "loading writes nothing";
  // WriteBytes creates no folder, so this damaged file exists only if the load above has already
  // made the orvane directory.
  WriteBytes(file(), "{\"screen\": \"DP");
  EXPECT_TRUE(LoadLaserScreen().Failed()) << "damaged";
  ASSERT_TRUE(SaveLaserScreen("HDMI-1").Ok());
  EXPECT_EQ(*LoadLaserScreen(), "HDMI-1");
  EXPECT_FALSE(fs::exists(root_ / "orvane" / "settings.json")) << "settings.json is not touched";
  EXPECT_EQ(*LaserScreenPath(), file().string());
}

}  // namespace
}  // namespace orvane::config
