/*
 * Turns the argument list into a CommandLine value without printing or exiting, so the caller must
 * act on the fields. The first argument picks the outcome; a second one turns it into a refusal
 * with status 2. Each text ends with its own line feed, ready to print as it stands.
 */
#include "app/command_line.h"

#include "support/system.h"

#ifndef ORVANE_VERSION
#error "the build sets ORVANE_VERSION"
#endif

namespace orvane::app {

namespace {
constexpr const char* kProgram = "orvane-tray";

// Takes the same canQuit as the parser, so help lists --quit only where it is accepted.
std::string Usage(const std::string& folder, bool canQuit) {
  return std::string("Usage: ") + kProgram + (canQuit ? " [--help | --version | --quit]\n" : " [--help | --version]\n") +
         "Runs Orvane Server: its tray icon, the control server phones connect to (TCP port 8765\n"
         "unless the settings say otherwise) and its announcement on the local network. One copy\n"
         "runs per login session.\n"
         "\n"
         "Options:\n"
         "  --help     print this help and exit\n"
         "  --version  print the version and exit\n" +
         std::string(canQuit ? "  --quit     ask the copy that runs in this session to quit\n" : "") +
         "\n"
         "Settings: " +
         sys::JoinPath(folder, "settings.json") + "\nLog:      " + sys::JoinPath(folder, "server.log") + "\n";
}
}  // namespace

const char* ProgramVersion() { return ORVANE_VERSION; }

CommandLine ParseCommandLine(const std::vector<std::string>& args, const std::string& settingsFolder, bool canQuit) {
  CommandLine out;
  if (args.empty()) return out;
  // Only an empty list leaves run true; a refused argument must not start the program either.
  out.run = false;
  const std::string& first = args.front();
  if (first == "--help" || first == "-h") {
    out.text = Usage(settingsFolder, canQuit);
  } else if (canQuit && first == "--quit") {
    out.quit = true;
  } else if (first == "--version") {
    out.text = std::string(kProgram) + " " + ProgramVersion() + "\n";
  } else {
    // Without canQuit, "--quit" lands here too and is refused as an unknown option.
    out.status = 2;
    out.toError = true;
    const std::string what = first.rfind("-", 0) == 0 ? "unknown option" : "unexpected argument";
    out.text = std::string(kProgram) + ": " + what + " '" + first + "'\nTry '" + kProgram + " --help' for more information.\n";
    return out;
  }
  // "--help extra": the extra is refused as well, so nothing given is silently ignored.
  if (args.size() > 1) {
    // "--quit extra" has already set quit; left set, the caller would see a request and a refusal
    // at once.
    out.quit = false;
    out.status = 2;
    out.toError = true;
    out.text = std::string(kProgram) + ": unexpected argument '" + args[1] + "'\nTry '" + kProgram +
               " --help' for more information.\n";
  }
  return out;
}

}  // namespace orvane::app
