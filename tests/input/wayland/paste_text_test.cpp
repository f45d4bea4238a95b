// Splitting typed text into key runs and paste runs, and the bounded reads and writes of
// clipboard content.
#include "input/wayland/paste_text.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <thread>

#include "input/text.h"

namespace orvane::input::wayland {
namespace {

// A layout that types ASCII and é, as a French one would.
bool AsciiAndEacute(char32_t cp) { return cp < 0x80 || cp == U'é'; }

struct SplitCase {
  const char* name;
  std::vector<uint16_t> units;
  std::vector<TextRun> want;
};

class SplitTextRunsTest : public ::testing::TestWithParam<SplitCase> {};

TEST_P(SplitTextRunsTest, GroupsCharactersByHowTheyAreTyped) {
  const auto& c = GetParam();
  EXPECT_EQ(SplitTextRuns(c.units, AsciiAndEacute), c.want) << c.name;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SplitTextRunsTest,
    ::testing::Values(
        SplitCase{"empty", {}, {}},
        SplitCase{"all typed", ToUtf16("abé"), {{false, U"abé"}}},
        SplitCase{"all pasted", ToUtf16("€ñ"), {{true, U"€ñ"}}},
        SplitCase{"alternating", ToUtf16("a€b€€c"),
                  {{false, U"a"}, {true, U"€"}, {false, U"b"}, {true, U"€€"}, {false, U"c"}}},
        // A surrogate pair is one character (an emoji), pasted whole.
        SplitCase{"emoji", ToUtf16("x\xF0\x9F\x98\x80"), {{false, U"x"}, {true, U"\U0001F600"}}},
        // Lone surrogates are no characters: dropped, the runs around them kept apart or whole.
        SplitCase{"lone high", {'a', 0xD83D, 'b'}, {{false, U"ab"}}},
        SplitCase{"lone low then pair", {0xDE00, 0xD83D, 0xDE00}, {{true, U"\U0001F600"}}},
        SplitCase{"high at end", {0x20AC, 0xD83D}, {{true, U"€"}}}),
    [](const auto& info) {
      std::string n = info.param.name;
      for (char& ch : n) ch = std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
      return n;
    });

TEST(SplitTextRunsTest, SplitsALongPasteRunAtTheLimit) {
  std::vector<uint16_t> units(kMaxPasteChars * 2 + 1, 0x20AC);
  auto runs = SplitTextRuns(units, AsciiAndEacute);
  ASSERT_EQ(runs.size(), 3u);
  EXPECT_EQ(runs[0].chars.size(), kMaxPasteChars);
  EXPECT_EQ(runs[1].chars.size(), kMaxPasteChars);
  EXPECT_EQ(runs[2].chars.size(), 1u);
  for (const auto& r : runs) EXPECT_TRUE(r.paste);
}

// Each paste waits for its reader: text from the network that alternates the two kinds
// character by character must not become thousands of pastes.
TEST(SplitTextRunsTest, ManyPasteRunsBecomeTheWholeTextPasted) {
  std::string eight, nine;
  for (int i = 0; i < 8; ++i) eight += "a\xE2\x82\xAC";  // a€
  nine = eight + "a\xE2\x82\xAC";
  auto kept = SplitTextRuns(ToUtf16(eight), AsciiAndEacute);
  EXPECT_EQ(kept.size(), 16u);  // up to the limit: keys stay keys
  EXPECT_EQ(SplitTextRuns(ToUtf16(nine), AsciiAndEacute), (std::vector<TextRun>{{true, U"a€a€a€a€a€a€a€a€a€"}}));

  // The longest line, all of it such text: pasted kMaxPasteChars at a time.
  std::vector<uint16_t> flood;
  for (int i = 0; i < 30000; ++i) flood.push_back(i % 2 ? 0x20AC : 'a');
  auto runs = SplitTextRuns(flood, AsciiAndEacute);
  ASSERT_EQ(runs.size(), (flood.size() + kMaxPasteChars - 1) / kMaxPasteChars);
  std::size_t chars = 0;
  for (const auto& r : runs) {
    EXPECT_TRUE(r.paste);
    EXPECT_LE(r.chars.size(), kMaxPasteChars);
    chars += r.chars.size();
  }
  EXPECT_EQ(chars, flood.size());
}

// Keys and pastes in the text's order; once a paste goes unread, the text pastes no more.
TEST(TypeTextTest, TypesInOrderAndStopsPastingOnceAPasteGoesUnread) {
  for (bool read : {true, false}) {
    std::vector<std::string> done;
    TypeText(
        ToUtf16("a\xE2\x82\xAC" "b\xC3\xB1" "c"), AsciiAndEacute,
        [&](const std::u32string& run) {
          done.push_back("paste " + ToUtf8(run));
          return read;
        },
        [&](char32_t cp) { done.push_back(std::string("key ") + static_cast<char>(cp)); });
    const std::vector<std::string> want =
        read ? std::vector<std::string>{"key a", "paste \xE2\x82\xAC", "key b", "paste \xC3\xB1", "key c"}
             : std::vector<std::string>{"key a", "paste \xE2\x82\xAC", "key b", "key c"};
    EXPECT_EQ(done, want) << (read ? "read" : "unread");
  }
}

TEST(PasteTextTest, Utf8OfEveryLength) {
  EXPECT_EQ(ToUtf8(U"a\u00E9\u20AC\U0001F600"), "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80");
}

TEST(PasteTextTest, KeepsBoundedDistinctFormats) {
  std::vector<std::string> offered = {"text/plain", "", std::string(kMaxTypeNameBytes + 1, 'x'), "text/plain",
                                      "image/png"};
  for (int i = 0; i < 100; ++i) offered.push_back("type/" + std::to_string(i));
  auto keep = TypesToKeep(offered);
  ASSERT_EQ(keep.size(), kMaxKeptTypes);
  EXPECT_EQ(keep[0], "text/plain");
  EXPECT_EQ(keep[1], "image/png");
  EXPECT_EQ(keep[2], "type/0");
}

struct Pipe {
  int r = -1, w = -1;
  Pipe() {
    int p[2];
    EXPECT_EQ(pipe2(p, O_CLOEXEC), 0);
    r = p[0], w = p[1];
  }
};

TEST(ReadAllBoundedTest, ReadsToTheEnd) {
  Pipe p;
  std::thread writer([&] {
    std::string chunk(100000, 'q');
    WriteAllBounded(p.w, chunk, std::chrono::seconds(30));
  });
  auto got = ReadAllBounded(p.r, 1 << 20, std::chrono::seconds(30));
  writer.join();
  ASSERT_TRUE(got.has_value());
  EXPECT_EQ(got->size(), 100000u);
}

TEST(ReadAllBoundedTest, GivesUpOnMoreThanTheLimit) {
  // A writer that never stops: the read ends at the limit, and the writer is cut off.
  Pipe p;
  std::thread writer([&] {
    std::string chunk(65536, 'q');
    while (WriteAllBounded(dup(p.w), chunk, std::chrono::seconds(30))) {
    }
    close(p.w);
  });
  EXPECT_FALSE(ReadAllBounded(p.r, 1 << 20, std::chrono::seconds(30)).has_value());
  writer.join();
}

TEST(ReadAllBoundedTest, GivesUpOnAWriterThatNeverEnds) {
  Pipe p;
  ASSERT_EQ(write(p.w, "abc", 3), 3);
  EXPECT_FALSE(ReadAllBounded(p.r, 1 << 20, std::chrono::milliseconds(0)).has_value());
  close(p.w);
}

TEST(WriteAllBoundedTest, AReaderThatWentAwayIsNoSignal) {
  Pipe p;
  close(p.r);
  // Without SIGPIPE held back, this would end the test program.
  EXPECT_FALSE(WriteAllBounded(p.w, "text", std::chrono::seconds(1)));
  sigset_t pending;
  sigpending(&pending);
  EXPECT_FALSE(sigismember(&pending, SIGPIPE));
}

TEST(WriteAllBoundedTest, GivesUpOnAReaderThatNeverReads) {
  Pipe p;
  std::string big(1 << 20, 'q');  // more than a pipe holds
  EXPECT_FALSE(WriteAllBounded(p.w, big, std::chrono::milliseconds(0)));
  close(p.r);
}

}  // namespace
}  // namespace orvane::input::wayland
