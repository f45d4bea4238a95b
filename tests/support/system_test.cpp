/*
 * Checks the host name, executable path, environment and path helpers against the running process
 * and fixed strings.
 */
#include "support/system.h"

#include <gtest/gtest.h>

namespace orvane::sys {
namespace {

TEST(System, HostNameAndExecutablePathAreKnown) {
  auto host = HostName();
  ASSERT_TRUE(host.has_value());
  EXPECT_FALSE(host->empty());
  // Ties the test to its program's name: the binary must have support_test in its path.
  EXPECT_NE(ExecutablePath().find("support_test"), std::string::npos);
}

TEST(System, EnvironmentRoundTrip) {
  ASSERT_TRUE(SetEnv("ORVANE_TEST_VAR", "caf\xc3\xa9"));
  EXPECT_EQ(GetEnv("ORVANE_TEST_VAR").value_or(""), "caf\xc3\xa9");
  UnsetEnv("ORVANE_TEST_VAR");
  // An unset variable gives no value, which differs from an empty one.
  EXPECT_FALSE(GetEnv("ORVANE_TEST_VAR").has_value());
}

TEST(System, DirNameAndJoin) {
#ifdef _WIN32
  EXPECT_EQ(DirName("C:\\Users\\a\\orvane\\settings.json"), "C:\\Users\\a\\orvane");
  EXPECT_EQ(JoinPath("C:\\Users\\a\\", "orvane"), "C:\\Users\\a\\orvane");
#else
  EXPECT_EQ(DirName("/home/a/.config/orvane/settings.json"), "/home/a/.config/orvane");
  EXPECT_EQ(JoinPath("/home/a/", "orvane"), "/home/a/orvane");
  // The only slash is the root itself, so it is kept.
  EXPECT_EQ(DirName("/settings.json"), "/");
#endif
  EXPECT_EQ(DirName("settings.json"), ".");
}

}  // namespace
}  // namespace orvane::sys
