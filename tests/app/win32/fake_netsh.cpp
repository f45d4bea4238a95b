// Stands in for netsh.exe: appends its whole command line, as the process received it, to
// the file named by ORVANE_FAKE_NETSH_LOG (one UTF-8 line per run) and exits with
// ORVANE_FAKE_NETSH_EXIT (0 when unset).
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "support/win32/utf16.h"

int main() {
  if (const char* out = std::getenv("ORVANE_FAKE_NETSH_LOG")) {
    std::string line = orvane::win32::Narrow(GetCommandLineW()) + "\n";
    if (FILE* f = std::fopen(out, "ab")) {
      std::fwrite(line.data(), 1, line.size(), f);
      std::fclose(f);
    }
  }
  const char* code = std::getenv("ORVANE_FAKE_NETSH_EXIT");
  return code ? std::atoi(code) : 0;
}
