#pragma once
// The operating-system side of the settings file: where the user's configuration folder is,
// and the few file operations the settings need. One implementation per OS.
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

// The whole content of a file. A missing file (or a missing folder on the way) gives an
// error whose code is std::errc::no_such_file_or_directory.
orvane::Result<std::string> ReadFileContent(const std::string& path);

// Replaces the file's content with data: writes a temporary file beside it, flushes it to
// disk and renames it over the file. A new file gets permission bits 0644; an existing one
// keeps its own. If the existing file cannot be written, that error is returned and nothing
// changes.
orvane::Error ReplaceFileContent(const std::string& path, std::string_view data);

// A path cleaned of doubled separators, "." elements and a trailing separator.
std::string CleanPath(std::string_view path);

inline bool IsNotFound(const orvane::Error& err) {
  return err.Code() == std::errc::no_such_file_or_directory;
}

}  // namespace orvane::config
