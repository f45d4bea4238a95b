#include <windows.h>
#include <fcntl.h>
#include <io.h>

#include "app/logging.h"
#include "support/win32/utf16.h"

namespace orvane::app {

int OpenLogFile(const std::string& path) {
  // Append-only, not inherited by child processes, and shared for reading, writing and
  // deleting: the user can delete the log, or it can be renamed aside, while the program
  // runs.
  HANDLE h = CreateFileW(win32::Widen(path).c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                         nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return -1;
  int fd = _open_osfhandle(reinterpret_cast<intptr_t>(h), _O_APPEND);
  if (fd < 0) CloseHandle(h);
  return fd;
}

}  // namespace orvane::app
