#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>

#include "app/logging.h"
#include "support/win32/utf16.h"

namespace orvane::app {

int OpenLogFile(const std::string& path) {
  // Not inherited by child processes; every write goes to the end of the file.
  return ::_wopen(win32::Widen(path).c_str(), _O_WRONLY | _O_CREAT | _O_APPEND | _O_BINARY | _O_NOINHERIT,
                  _S_IREAD | _S_IWRITE);
}

}  // namespace orvane::app
