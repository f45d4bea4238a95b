#pragma once
// The operating-system side of the settings file: where the user's configuration folder is,
// and the few file operations the settings need. One implementation per OS.
#include <cstddef>
#include <string>
#include <string_view>
#include <system_error>

#include "support/result.h"

namespace orvane::config {

// The user's configuration folder as the platform names it (from the user's environment),
// or the error naming what is not defined.
orvane::Result<std::string> UserConfigFolder();

// Creates the folder and every missing folder above it (permission bits 0755). An existing
// folder is fine; a file in the way is an error.
orvane::Error MakeFolders(const std::string& path);

// The most a settings or peers file may hold.
inline constexpr size_t kMaxFileBytes = size_t{1} << 20;

// The whole content of a file. A missing file (or a missing folder on the way) gives an
// error whose code is std::errc::no_such_file_or_directory. Anything but a regular file
// (a FIFO, a device) and a file larger than kMaxFileBytes are refused without waiting.
orvane::Result<std::string> ReadFileContent(const std::string& path);

// Replaces the file's content with data: writes a temporary file, made new under a fresh
// name beside it and never through a link, flushes it to disk and renames it over the file.
// A new file gets permission bits 0644; an existing one keeps its own. A path that is a
// link stays one: the file it points to is replaced. If the existing file cannot be
// written, or is not a regular file, that error is returned and nothing changes.
orvane::Error ReplaceFileContent(const std::string& path, std::string_view data);

// A path cleaned of doubled separators, "." elements and a trailing separator.
std::string CleanPath(std::string_view path);

inline bool IsNotFound(const orvane::Error& err) {
  return err.Code() == std::errc::no_such_file_or_directory;
}

}  // namespace orvane::config
