/*
 * Checks CleanPath against a table of input and expected pairs, among them the two inputs with
 * nothing to strip down to: "/" stays "/" and "" becomes ".".
 */
#include <gtest/gtest.h>

#include "config/files.h"

namespace orvane::config {
namespace {

TEST(CleanPath, DropsDoubledSeparatorsDotsAndTrailingSeparator) {
  const std::pair<std::string, std::string> cases[] = {
      {"/home/u/.config/orvane", "/home/u/.config/orvane"},
      {"/home//u/./.config/orvane/", "/home/u/.config/orvane"},
      {"//x", "/x"},
      {"/", "/"},
      {"a/b/", "a/b"},
      {"./a", "a"},
      {"", "."},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(CleanPath(in), want) << in;
}

}  // namespace
}  // namespace orvane::config
