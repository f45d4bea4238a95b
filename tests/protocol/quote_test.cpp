#include <gtest/gtest.h>

#include "support/quote.h"

namespace orvane {
namespace {

TEST(QuoteText, Escapes) {
  struct Case {
    std::string in, out;
  };
  const Case cases[] = {
      {"", R"("")"},
      {"left click", R"("left click")"},
      {"a\"b\\c", R"("a\"b\\c")"},
      {"\a\b\f\n\r\t\v", R"("\a\b\f\n\r\t\v")"},
      {std::string("\0\x01\x1b\x1f\x7f", 5), R"("\x00\x01\x1b\x1f\x7f")"},
      // Bytes that are not valid UTF-8 each become \x..: stray continuation, lone lead,
      // overlong form, encoded surrogate, above U+10FFFF.
      {"\x80\xc3 \xc0\xaf\xed\xa0\x80\xf4\x90\x80\x80", R"("\x80\xc3 \xc0\xaf\xed\xa0\x80\xf4\x90\x80\x80")"},
      // Printable beyond ASCII stays: letters, symbols, emoji, the replacement character.
      {"\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80\xef\xbf\xbd", "\"\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80\xef\xbf\xbd\""},
      // Non-printable beyond ASCII: C1 control, no-break space, zero-width space, line
      // separator, private use, a tag character, an unassigned plane-16 code point.
      {"\xc2\x85\xc2\xa0\xe2\x80\x8b\xe2\x80\xa8\xee\x80\x80\xf3\xa0\x80\x81\xf4\x8f\xbf\xbf",
       R"("\u0085\u00a0\u200b\u2028\ue000\U000e0001\U0010ffff")"},
  };
  for (const auto& c : cases) EXPECT_EQ(QuoteText(c.in), c.out);
}

TEST(QuoteText, PrintableBoundaries) {
  EXPECT_TRUE(IsPrintable(U' '));
  EXPECT_TRUE(IsPrintable(U'~'));
  EXPECT_FALSE(IsPrintable(0x7f));
  EXPECT_FALSE(IsPrintable(0x9f));
  EXPECT_FALSE(IsPrintable(0xa0));
  EXPECT_TRUE(IsPrintable(0xa1));
  EXPECT_FALSE(IsPrintable(0xad));  // soft hyphen is a format character
  EXPECT_TRUE(IsPrintable(0x4e2d));
  EXPECT_FALSE(IsPrintable(0x10ffff));
}

}  // namespace
}  // namespace orvane
