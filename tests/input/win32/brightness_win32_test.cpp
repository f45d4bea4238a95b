// The PowerShell brightness script and the Windows command line that carries it.
#include <gtest/gtest.h>

#include "input/win32/brightness_win32.h"
#include "input/win32/command_line_win32.h"

namespace orvane::input::win32 {
namespace {

// The step appears only between the parentheses of the $next line, so the script for -10 is one
// character longer than the one for 10: 438 against 437.
TEST(BrightnessScript, IsTheFourLinesAfterALineFeed) {
  std::string s = BrightnessScript(10);
  EXPECT_EQ(s.size(), 437u);
  EXPECT_EQ(s,
            "\n"
            "$brightness = Get-CimInstance -Namespace root/WMI -ClassName WmiMonitorBrightness | Select-Object "
            "-First 1 -ExpandProperty CurrentBrightness\n"
            "if ($null -eq $brightness) { exit 0 }\n"
            "$next = [Math]::Max(0, [Math]::Min(100, $brightness + (10)))\n"
            "Get-CimInstance -Namespace root/WMI -ClassName WmiMonitorBrightnessMethods | Invoke-CimMethod "
            "-MethodName WmiSetBrightness -Arguments @{ Timeout = [uint32]1; Brightness = [byte]$next } | Out-Null\n");
  EXPECT_NE(BrightnessScript(-10).find("$brightness + (-10)))\n"), std::string::npos);
  EXPECT_EQ(BrightnessScript(-10).size(), 438u);
}

TEST(BrightnessCommandLine, IsExactByteForByte) {
  const std::string program = "C:\\Windows\\System32\\" + std::string(kBrightnessProgram);
  EXPECT_EQ(WindowsCommandLine(program, BrightnessArguments(-10)),
            "C:\\Windows\\System32\\WindowsPowerShell\\v1.0\\powershell.exe -NoProfile -NonInteractive -WindowStyle Hidden -Command \"\n"
            "$brightness = Get-CimInstance -Namespace root/WMI -ClassName WmiMonitorBrightness | Select-Object "
            "-First 1 -ExpandProperty CurrentBrightness\n"
            "if ($null -eq $brightness) { exit 0 }\n"
            "$next = [Math]::Max(0, [Math]::Min(100, $brightness + (-10)))\n"
            "Get-CimInstance -Namespace root/WMI -ClassName WmiMonitorBrightnessMethods | Invoke-CimMethod "
            "-MethodName WmiSetBrightness -Arguments @{ Timeout = [uint32]1; Brightness = [byte]$next } | Out-Null\n\"");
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
      // The run of backslashes is counted first because its meaning depends on whether a quote
      // follows it.
      std::size_t n = 0;
      while (i < line.size() && line[i] == '\\') ++n, ++i;
      if (i < line.size() && line[i] == '"') {
        arg.append(n / 2, '\\');
        // An odd count leaves one backslash to escape the quote: three backslashes and a quote
        // give one backslash and a literal quote.
        if (n % 2 == 1) {
          arg += '"';
        } else if (quoted && i + 1 < line.size() && line[i + 1] == '"') {
          arg += '"';
          // Steps over the first quote of the pair; the increment below takes the second, and the
          // quoted part stays open.
          ++i;
        } else {
          quoted = !quoted;
        }
        ++i;
      } else {
        arg.append(n, '\\');
        // An unquoted blank right after backslashes ends the argument, so the test is repeated
        // before a character is taken.
        if (i < line.size() && (quoted || (line[i] != ' ' && line[i] != '\t'))) arg += line[i++];
      }
    }
    // Added even when empty, so a bare pair of quotes yields an empty argument.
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
  // The parser returns the program name too, so it is put in front of the expected arguments.
  EXPECT_EQ(ParseCommandLine(WindowsCommandLine("powershell.exe", args)),
            [&] { auto all = args; all.insert(all.begin(), "powershell.exe"); return all; }());
}

}  // namespace
}  // namespace orvane::input::win32
