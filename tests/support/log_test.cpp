/*
 * Swaps the log's outputs for lambdas that keep what they are given, then checks a line's shape,
 * its delivery past a failing output, the retry of a failed reopen and the escaping of peer text.
 * The lambdas refer to locals of their test, so StderrOutput is put back before those locals go.
 */
#include "support/log.h"

#include <gtest/gtest.h>

#include <regex>
#include <thread>

namespace orvane::log {
namespace {

TEST(Log, LineHasLocalTimePrefixAndIsWholeAcrossThreads) {
  std::vector<std::string> written;
  std::mutex mu;
  SetOutputs({[&](std::string_view line) {
    std::lock_guard l(mu);
    written.emplace_back(line);
    return true;
  }});
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([t] {
      for (int i = 0; i < 200; ++i) Printf("client connected: 10.0.0.%d:%d", t, i);
    });
  for (auto& th : threads) th.join();
  SetOutputs({StderrOutput()});

  // Four threads write 200 lines each; a torn or merged line would break this count or the pattern
  // below.
  ASSERT_EQ(written.size(), 800u);
  std::regex shape(R"(^\d{4}/\d{2}/\d{2} \d{2}:\d{2}:\d{2} client connected: 10\.0\.0\.\d:\d+\n$)");
  for (const auto& line : written) EXPECT_TRUE(std::regex_match(line, shape)) << line;
}

TEST(Log, FailedOutputDoesNotKeepLineFromTheOthers) {
  std::string got;
  SetOutputs({[](std::string_view) { return false; },
              [&](std::string_view line) {
                got = line;
                return true;
              }});
  Line("logging to /tmp/x");
  SetOutputs({StderrOutput()});
  EXPECT_NE(got.find("logging to /tmp/x\n"), std::string::npos);
}

// A log file that cannot be opened again after it was set aside costs the lines meanwhile,
// and every later write tries again.
TEST(Log, RotatingOutputTriesAFailedReopenAgain) {
  int reopens = 0;
  // The descriptor starts at -1 and the reopen gives -1 again, so both writes fail and each asks
  // for one reopen.
  Output out = RotatingFdOutput(-1, 0, 10, [&] {
    ++reopens;
    return -1;
  });
  EXPECT_FALSE(out("a line\n"));
  EXPECT_FALSE(out("a line\n"));
  EXPECT_EQ(reopens, 2);
}

TEST(Log, CaptureSeesMessagesWithoutPrefix) {
  Capture cap;
  Printf("server listening on %s", "[::]:8765");
  EXPECT_TRUE(cap.Contains("server listening on [::]:8765"));
}

}  // namespace
// Peer text cannot start a false line, and is cut without splitting an escape.
TEST(Log, PeerTextEscapesControlBytesAndIsCut) {
  struct Case {
    std::string text;
    std::size_t max;
    std::string want;
  } cases[] = {
      {"enter", 200, "enter"},
      {"a\nb", 200, "a\\nb"},
      {std::string("\x1b[31m\r\t\x7f", 8), 200, "\\x1b[31m\\x0d\\x09\\x7f"},
      {std::string("a\0b", 3), 200, "a\\x00b"},
      {"\xc3\xa9t\xc3\xa9", 200, "\xc3\xa9t\xc3\xa9"},
      {std::string(1000, 'x'), 200, std::string(200, 'x')},
      {"abc\x01", 6, "abc"},
  };
  // The limit counts escaped bytes: in the last case abc takes 3 and the escape 4, and 7 is over
  // 6, so the whole escape is left out.
  for (const auto& c : cases) EXPECT_EQ(PeerText(c.text, c.max), c.want) << c.text;
}

}  // namespace orvane::log
