#pragma once
// The program's command line: --help and --version print and end the program before it
// starts anything, --quit asks the copy that runs to quit; anything else given is refused. Portable: the platform's entry prints
// the text where its user sees it.
#include <string>
#include <vector>

namespace orvane::app {

// "1.0.0", as the build sets it.
const char* ProgramVersion();

struct CommandLine {
  bool run = true;     // start the program; false: print `text` and end with `status`
  bool quit = false;   // --quit: ask the running copy to quit (`text` is empty)
  int status = 0;      // 0 for --help and --version, 2 for a command line refused
  bool toError = false;  // `text` goes to the standard error stream
  std::string text;
};

// `args` without the program's name. `settingsFolder` is the folder usage names for the
// settings and the log (or what stands in for it when it cannot be found).
// `canQuit`: whether this system offers --quit.
CommandLine ParseCommandLine(const std::vector<std::string>& args, const std::string& settingsFolder,
                             bool canQuit = false);

}  // namespace orvane::app
