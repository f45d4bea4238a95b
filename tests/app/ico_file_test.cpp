/*
 * Builds small icon files in memory and checks that they are parsed, refused when damaged, and
 * searched for the size to draw. The last test parses the real application icon.
 */
#include "app/ico_file.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <sstream>

namespace orvane::app {
namespace {

// Appends the low n bytes of v, lowest first, as icon files store numbers: put(s, 258, 2) adds the
// bytes 2 and 1.
void put(std::string& s, uint32_t v, int n) {
  for (int i = 0; i < n; ++i) s.push_back(static_cast<char>((v >> (8 * i)) & 0xff));
}

struct E {
  int w, bits;
  uint32_t size, offset;
};
// Writes a 6-byte header and 16 bytes per entry, then pads with zeros up to total. A smaller total
// does not cut the directory, so a shortened file needs substr. A width of 256 does not fit into a
// byte and is stored as 0.
std::string ico(std::vector<E> entries, size_t total, uint16_t type = 1) {
  std::string s;
  put(s, 0, 2);
  put(s, type, 2);
  put(s, static_cast<uint32_t>(entries.size()), 2);
  for (auto& e : entries) {
    s.push_back(static_cast<char>(e.w == 256 ? 0 : e.w));
    s.push_back(static_cast<char>(e.w == 256 ? 0 : e.w));
    put(s, 0, 2);
    put(s, 1, 2);
    put(s, static_cast<uint32_t>(e.bits), 2);
    put(s, e.size, 4);
    put(s, e.offset, 4);
  }
  s.resize(std::max(total, s.size()), '\0');
  return s;
}

TEST(IcoFile, ParsesEntriesAndPicksTheSizeToDraw) {
  // The last entry's data ends exactly where the file does, 84 + 10 = 94, which still counts as in
  // bounds.
  auto file = ico({{32, 32, 10, 54}, {16, 32, 10, 64}, {256, 32, 10, 74}, {16, 8, 10, 84}}, 94);
  auto entries = ParseIco(file);
  ASSERT_TRUE(entries.Ok()) << entries.Error().Text();
  ASSERT_EQ(entries->size(), 4u);
  EXPECT_EQ((*entries)[2].width, 256);  // 0 in the file
  EXPECT_EQ((*entries)[1].offset, 64u);
  EXPECT_EQ(PickIcoEntry(*entries, 16), 1u);   // exact size, deepest colour
  EXPECT_EQ(PickIcoEntry(*entries, 20), 0u);   // the next bigger one
  EXPECT_EQ(PickIcoEntry(*entries, 512), 2u);  // none is big enough: the biggest
}

// The sums near 4 GiB would wrap in 32 bits: 0xfffffff8 + 16 gives 8, which looks in bounds in a
// 40-byte file. The cut directory has 20 of the 22 bytes one entry needs. In "data past the end"
// entry 0 ends at 32 and passes, while entry 1 ends at 45, past 40.
TEST(IcoFile, RejectsDamagedFiles) {
  struct Case {
    const char* name;
    std::string file;
    std::string error;
  } cases[] = {
      {"empty", "", "not an icon file"},
      {"cursor file", ico({{16, 32, 4, 22}}, 26, 2), "not an icon file"},
      {"no entries", ico({}, 6), "not an icon file"},
      {"directory cut short", ico({{16, 32, 4, 38}}, 42).substr(0, 20), "not an icon file"},
      {"data past the end", ico({{16, 32, 10, 22}, {32, 32, 10, 35}}, 40), "icon entry 1 out of bounds"},
      {"offset near 4 GiB", ico({{16, 32, 16, 0xfffffff8u}}, 40), "icon entry 0 out of bounds"},
      {"size near 4 GiB", ico({{16, 32, 0xfffffff0u, 22}}, 40), "icon entry 0 out of bounds"},
      {"zero size", ico({{16, 32, 0, 22}}, 40), "icon entry 0 out of bounds"},
  };
  for (auto& c : cases) {
    auto r = ParseIco(c.file);
    ASSERT_FALSE(r.Ok()) << c.name;
    EXPECT_EQ(r.Error().Text(), c.error) << c.name;
  }
}

TEST(IcoFile, TheShippedIconHasEverySize) {
  std::ifstream in(ORVANE_APP_ICON, std::ios::binary);
  std::ostringstream s;
  // If the file could not be opened, the text stays empty and the first assertion below fails.
  s << in.rdbuf();
  auto entries = ParseIco(s.str());
  ASSERT_TRUE(entries.Ok()) << entries.Error().Text();
  std::vector<int> widths;
  for (auto& e : *entries) widths.push_back(e.width);
  EXPECT_EQ(widths, (std::vector<int>{16, 24, 32, 48, 64, 128, 256}));
}

}  // namespace
}  // namespace orvane::app
