// Stands in for powershell.exe: records its arguments (as the standard parsing gives
// them, each UTF-8 text followed by a NUL byte) and exits with the status it is told, or
// never exits when ORVANE_FAKE_HANG is set.
#include <windows.h>
#include <shellapi.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "support/win32/utf16.h"

int main() {
  int argc = 0;
  LPWSTR* argv = CommandLineToArgvW(GetCommandLineW(), &argc);
  const char* out = std::getenv("ORVANE_FAKE_ARGS");
  if (out != nullptr && argv != nullptr) {
    std::string data;
    for (int i = 1; i < argc; ++i) {
      data += orvane::win32::Narrow(argv[i]);
      data += '\0';
    }
    std::string tmp = std::string(out) + ".tmp";
    if (FILE* f = std::fopen(tmp.c_str(), "wb")) {
      std::fwrite(data.data(), 1, data.size(), f);
      std::fclose(f);
      MoveFileExA(tmp.c_str(), out, MOVEFILE_REPLACE_EXISTING);
    }
  }
  // A stand-in that never ends, as a hung WMI call would.
  if (std::getenv("ORVANE_FAKE_HANG") != nullptr) Sleep(INFINITE);
  const char* code = std::getenv("ORVANE_FAKE_EXIT");
  return code ? std::atoi(code) : 0;
}
