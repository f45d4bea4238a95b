#include <gtest/gtest.h>

#include "startup/quote_path.h"

namespace orvane::startup {
namespace {

TEST(QuoteWindowsPath, Table) {
  struct Case {
    std::string in, want;
  } cases[] = {
      {R"(C:\Program Files\Orvane\orvane-tray.exe)", R"("C:\Program Files\Orvane\orvane-tray.exe")"},
      {R"("C:\Program Files\o.exe")", R"("C:\Program Files\o.exe")"},  // already quoted: unchanged
      {"", R"("")"},
      {R"(")", R"(""")"},                  // one byte is too short to count as quoted
      {R"("")", R"("")"},                  // two quotes are a quoted empty path
      {R"("C:\a b.exe)", R"(""C:\a b.exe")"},  // opening quote only: quoted again, nothing escaped
      {R"(C:\a b.exe")", R"("C:\a b.exe"")"},
      {R"(C:\x\"y"\z.exe)", R"("C:\x\"y"\z.exe")"},
      {"C:\\caf\xc3\xa9\\o.exe", "\"C:\\caf\xc3\xa9\\o.exe\""},
  };
  for (const auto& c : cases) EXPECT_EQ(QuoteWindowsPath(c.in), c.want) << c.in;
}

}  // namespace
}  // namespace orvane::startup
