// Drives the login-start manager from a script: `startup_cli enable` (path taken from
// ORVANE_STARTUP_PATH, so quotes and blanks arrive byte for byte), `disable`, `status`.
// Prints "ok", "true"/"false" or "error: <text>"; exit status 1 on error.
#include <cstdio>
#include <cstring>

#include "startup/win32/startup_windows.h"
#include "support/system.h"

int main(int argc, char** argv) {
  using namespace orvane;
  if (argc != 2) {
    std::fprintf(stderr, "usage: startup_cli enable|disable|status\n");
    return 2;
  }
  auto& m = startup::WindowsManager();
  Error err;
  if (std::strcmp(argv[1], "enable") == 0) {
    err = m.Enable(sys::GetEnv("ORVANE_STARTUP_PATH").value_or(""));
  } else if (std::strcmp(argv[1], "disable") == 0) {
    err = m.Disable();
  } else if (std::strcmp(argv[1], "status") == 0) {
    auto st = m.Status();
    if (st.ok()) {
      std::printf("%s\n", *st ? "true" : "false");
      return 0;
    }
    err = st.error();
  } else {
    return 2;
  }
  if (err) {
    std::printf("error: %s\n", err.text().c_str());
    return 1;
  }
  std::printf("ok\n");
  return 0;
}
