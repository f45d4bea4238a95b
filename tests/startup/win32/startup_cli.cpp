// Drives the login-start manager from a script: `startup_cli enable HEX` (the path's bytes
// in hexadecimal, so quotes and blanks arrive byte for byte; "-" for an empty path),
// `disable`, `status`, `switchedoff`. Prints "ok", "true"/"false" or "error: <text>"; exit
// status 1 on error.
#include <cstdio>
#include <cstring>
#include <string>

#include "startup/win32/startup_windows.h"

namespace {
std::string FromHex(const char* hex) {
  std::string out;
  if (std::strcmp(hex, "-") == 0) return out;
  for (size_t i = 0; hex[i] && hex[i + 1]; i += 2) out.push_back(static_cast<char>(std::stoi(std::string(hex + i, 2), nullptr, 16)));
  return out;
}
}  // namespace

int main(int argc, char** argv) {
  using namespace orvane;
  if (argc < 2) {
    std::fprintf(stderr, "usage: startup_cli enable HEX|disable|status\n");
    return 2;
  }
  startup::RunKeyManager m;
  Error err;
  if (std::strcmp(argv[1], "enable") == 0 && argc == 3) {
    err = m.Enable(FromHex(argv[2]));
  } else if (std::strcmp(argv[1], "disable") == 0) {
    err = m.Disable();
  } else if (std::strcmp(argv[1], "switchedoff") == 0) {
    std::printf("%s\n", m.SwitchedOff() ? "true" : "false");
    return 0;
  } else if (std::strcmp(argv[1], "status") == 0) {
    auto st = m.Status();
    if (st.Ok()) {
      std::printf("%s\n", *st ? "true" : "false");
      return 0;
    }
    err = st.Error();
  } else {
    return 2;
  }
  if (err.Failed()) {
    std::printf("error: %s\n", err.Text().c_str());
    return 1;
  }
  std::printf("ok\n");
  return 0;
}
