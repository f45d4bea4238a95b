#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "input/brightness.h"
#include "input/command_line.h"
#include "support/log.h"

namespace orvane::input {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

TEST(BrightnessScript, IsTheFourLinesAfterALineFeed) {
  std::string s = BrightnessScript(10);
  EXPECT_EQ(s.size(), 378u);
  EXPECT_EQ(s,
            "\n"
            "$brightness = Get-CimInstance -Namespace root/WMI -ClassName WmiMonitorBrightness | Select-Object "
            "-First 1 -ExpandProperty CurrentBrightness\n"
            "if ($null -eq $brightness) { exit 0 }\n"
            "$next = [Math]::Max(0, [Math]::Min(100, $brightness + (10)))\n"
            "Get-CimInstance -Namespace root/WMI -ClassName WmiMonitorBrightnessMethods | ForEach-Object { "
            "$_.WmiSetBrightness(1, $next) | Out-Null }\n");
  EXPECT_NE(BrightnessScript(-10).find("$brightness + (-10)))\n"), std::string::npos);
  EXPECT_EQ(BrightnessScript(-10).size(), 379u);
}

TEST(BrightnessCommandLine, IsExactByteForByte) {
  EXPECT_EQ(WindowsCommandLine(kBrightnessProgram, BrightnessArguments(-10)),
            "powershell.exe -NoProfile -NonInteractive -WindowStyle Hidden -Command \"\n"
            "$brightness = Get-CimInstance -Namespace root/WMI -ClassName WmiMonitorBrightness | Select-Object "
            "-First 1 -ExpandProperty CurrentBrightness\n"
            "if ($null -eq $brightness) { exit 0 }\n"
            "$next = [Math]::Max(0, [Math]::Min(100, $brightness + (-10)))\n"
            "Get-CimInstance -Namespace root/WMI -ClassName WmiMonitorBrightnessMethods | ForEach-Object { "
            "$_.WmiSetBrightness(1, $next) | Out-Null }\n\"");
}

// The standard argument parsing of a Windows program (the C runtime's and
// CommandLineToArgvW's rules), to show each quoted argument comes back unchanged.
std::vector<std::string> ParseCommandLine(std::string_view line) {
  std::vector<std::string> args;
  std::size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
    if (i == line.size()) break;
    std::string arg;
    bool quoted = false;
    while (i < line.size() && (quoted || (line[i] != ' ' && line[i] != '\t'))) {
      std::size_t n = 0;
      while (i < line.size() && line[i] == '\\') ++n, ++i;
      if (i < line.size() && line[i] == '"') {
        arg.append(n / 2, '\\');
        if (n % 2 == 1) {
          arg += '"';
        } else if (quoted && i + 1 < line.size() && line[i + 1] == '"') {
          arg += '"';
          ++i;
        } else {
          quoted = !quoted;
        }
        ++i;
      } else {
        arg.append(n, '\\');
        if (i < line.size() && (quoted || (line[i] != ' ' && line[i] != '\t'))) arg += line[i++];
      }
    }
    args.push_back(arg);
  }
  return args;
}

TEST(QuoteWindowsArgument, FollowsTheStandardRules) {
  const std::pair<std::string, std::string> cases[] = {
      {"", "\"\""},
      {"plain", "plain"},
      {"a b", "\"a b\""},
      {"a\\b", "a\\b"},
      {"a\"b", "\"a\\\"b\""},
      {"a b\\", "\"a b\\\\\""},
      {"a\\\"b", "\"a\\\\\\\"b\""},
      {"$x\t(y)", "\"$x\t(y)\""},
      {"\n", "\"\n\""},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(QuoteWindowsArgument(in), want) << in;
}

TEST(QuoteWindowsArgument, RoundTripsThroughTheStandardParsing) {
  std::vector<std::string> args = {"-Command", "", "say \"hi\" to $env:USER", "C:\\path with\\", "\\\\\"",
                                   "tab\there", BrightnessScript(10), "end\\\\"};
  EXPECT_EQ(ParseCommandLine(WindowsCommandLine("powershell.exe", args)),
            [&] { auto all = args; all.insert(all.begin(), "powershell.exe"); return all; }());
}

class FakeRunner final : public ProcessRunner {
 public:
  Error Run(const std::string& program, const std::vector<std::string>& args) override {
    runs.push_back(program + " " + args.back().substr(args.back().find("+ (") + 3, 3));
    return result;
  }
  std::vector<std::string> runs;
  Error result;
};

struct Changer : ::testing::Test {
  std::shared_ptr<FakeRunner> runner = std::make_shared<FakeRunner>();
  std::vector<std::function<void()>> spawned;
  BrightnessChanger changer{runner, [this](std::function<void()> t) { spawned.push_back(std::move(t)); }};
  void RunSpawned() {
    auto tasks = std::exchange(spawned, {});
    for (auto& t : tasks) t();
  }
};

TEST_F(Changer, StartReturnsAtOnceAndRunsInTheBackground) {
  log::Capture capture;
  changer.Start(10);
  EXPECT_THAT(runner->runs, IsEmpty());
  ASSERT_EQ(spawned.size(), 1u);
  RunSpawned();
  EXPECT_THAT(runner->runs, ElementsAre("powershell.exe 10)"));
  EXPECT_THAT(capture.Messages(), IsEmpty());  // success writes nothing
}

TEST_F(Changer, OverlappingChangesRunOneAfterTheOtherInOrder) {
  changer.Start(10);
  changer.Start(-10);
  changer.Start(10);
  EXPECT_EQ(spawned.size(), 1u);  // one background task serves the presses in turn
  RunSpawned();
  EXPECT_THAT(runner->runs, ElementsAre("powershell.exe 10)", "powershell.exe -10", "powershell.exe 10)"));
  changer.Start(-10);  // the task has ended: a new one starts
  EXPECT_EQ(spawned.size(), 1u);
}

TEST_F(Changer, FailureIsLoggedAndLaterChangesStillRun) {
  log::Capture capture;
  runner->result = Error::Of("exit status 1");
  changer.Start(10);
  RunSpawned();
  EXPECT_THAT(capture.Messages(), ElementsAre("windows brightness change failed: exit status 1"));
  runner->result = {};
  changer.Start(-10);
  RunSpawned();
  EXPECT_EQ(runner->runs.size(), 2u);
}

TEST_F(Changer, BacklogBeyondTheLimitIsDroppedWithTheFailureLine) {
  log::Capture capture;
  for (std::size_t i = 0; i < kMaxPendingBrightness + 3; ++i) changer.Start(10);
  EXPECT_THAT(capture.Messages(),
              ElementsAre("windows brightness change failed: too many brightness changes waiting",
                          "windows brightness change failed: too many brightness changes waiting",
                          "windows brightness change failed: too many brightness changes waiting"));
  RunSpawned();
  EXPECT_EQ(runner->runs.size(), kMaxPendingBrightness);
}

}  // namespace
}  // namespace orvane::input
