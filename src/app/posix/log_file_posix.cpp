/*
 * Opens the log so that each write lands at the file's current end and programs started by exec do
 * not inherit the descriptor.
 */
#include <fcntl.h>

#include "app/logging.h"

namespace orvane::app {

int OpenLogFile(const std::string& path) {
  return ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
}

}  // namespace orvane::app
