#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <utility>

#include "config/files.h"
#include "support/system.h"

namespace orvane::config {

namespace {

// "<what> <path>: <system text>", lower case like every error text here.
orvane::Error SystemError(const char* what, const std::string& path, int code) {
  std::string text = std::strerror(code);
  if (!text.empty() && text[0] >= 'A' && text[0] <= 'Z') text[0] = static_cast<char>(text[0] - 'A' + 'a');
  return orvane::Error::Of(std::string(what) + " " + path + ": " + text, std::error_code(code, std::generic_category()));
}

bool WriteAll(int fd, std::string_view data) {
  while (!data.empty()) {
    const ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

orvane::Error NotARegularFile(const char* what, const std::string& path) {
  return orvane::Error::Of(std::string(what) + " " + path + ": not a regular file",
                           std::make_error_code(std::errc::invalid_argument));
}

orvane::Error TooLarge(const std::string& path) {
  return orvane::Error::Of("read " + path + ": larger than 1 MiB", std::make_error_code(std::errc::file_too_large));
}

// A new file "<prefix>-XXXXXX" (bits 0644 less the umask), opened for writing; created
// only if nothing of that name exists, a link included.
orvane::Result<std::pair<std::string, int>> CreateFreshFile(const std::string& prefix) {
  static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  std::random_device entropy;
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string name = prefix + "-";
    for (int i = 0; i < 6; ++i) name += kLetters[entropy() % (sizeof kLetters - 1)];
    const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd >= 0) return std::pair{name, fd};
    if (errno != EEXIST) return SystemError("open", name, errno);
  }
  return SystemError("open", prefix + "-XXXXXX", EEXIST);
}

// The file a link points to (the path itself when it is no link).
orvane::Result<std::string> ResolveLink(const std::string& path) {
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
  if (char* real = ::realpath(path.c_str(), nullptr)) {
    std::string resolved = real;
    std::free(real);
    return resolved;
  }
  if (errno != ENOENT) return SystemError("resolve", path, errno);
  // A link to a file not made yet: its own text, once.
  std::string target(PATH_MAX, '\0');
  const ssize_t n = ::readlink(path.c_str(), target.data(), target.size());
  if (n < 0) return SystemError("resolve", path, errno);
  target.resize(static_cast<size_t>(n));
  if (target.empty() || target[0] != '/') target = sys::JoinPath(sys::DirName(path), target);
  return target;
}

}  // namespace

orvane::Result<std::string> UserConfigFolder() {
  // $XDG_CONFIG_HOME counts only as an absolute path; otherwise ~/.config.
  if (auto xdg = sys::GetEnv("XDG_CONFIG_HOME"); xdg && !xdg->empty() && (*xdg)[0] == '/') return *xdg;
  if (auto home = sys::GetEnv("HOME"); home && !home->empty()) return sys::JoinPath(*home, ".config");
  return orvane::Error::Of("$XDG_CONFIG_HOME and $HOME are not defined");
}

orvane::Error MakeFolders(const std::string& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return {};
    return SystemError("create folder", path, ENOTDIR);
  }
  const std::string parent = sys::DirName(path);
  if (parent != path && parent != "." && parent != "/") {
    if (orvane::Error err = MakeFolders(parent); err.Failed()) return err;
  }
  if (::mkdir(path.c_str(), 0755) != 0) {
    const int code = errno;
    // Someone else may have made it meanwhile.
    if (code == EEXIST && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return {};
    return SystemError("create folder", path, code);
  }
  return {};
}

orvane::Result<std::string> ReadFileContent(const std::string& path) {
  // Only a regular file is read, and only up to the limit. A device or FIFO in its place is
  // not even opened; one put there after the look cannot hold the caller at the open.
  struct stat st;
  if (::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) {
    return NotARegularFile("read", path);
  }
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return SystemError("open", path, errno);
  orvane::Error refused;
  if (::fstat(fd, &st) != 0) {
    refused = SystemError("read", path, errno);
  } else if (S_ISDIR(st.st_mode)) {
    refused = SystemError("read", path, EISDIR);
  } else if (!S_ISREG(st.st_mode)) {
    refused = NotARegularFile("read", path);
  } else if (st.st_size > static_cast<off_t>(kMaxFileBytes)) {
    refused = TooLarge(path);
  }
  if (refused.Failed()) {
    ::close(fd);
    return refused;
  }
  std::string out;
  char buf[4096];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      const int code = errno;
      ::close(fd);
      return SystemError("read", path, code);
    }
    if (n == 0) break;
    out.append(buf, static_cast<size_t>(n));
    if (out.size() > kMaxFileBytes) {  // grew since the look at its size
      ::close(fd);
      return TooLarge(path);
    }
  }
  ::close(fd);
  return out;
}

orvane::Error ReplaceFileContent(const std::string& path, std::string_view data) {
  // A link stays a link: its target is replaced, found once here.
  auto resolved = ResolveLink(path);
  if (resolved.Failed()) return resolved.Error();
  const std::string& target = *resolved;

  // An existing file the user cannot write stays as it is, as it would with a write in
  // place; its permission bits carry over to the new file. Anything but a regular file in
  // its place is left alone.
  mode_t mode = 0644;
  bool existing = false;
  struct stat st;
  if (::lstat(target.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) return NotARegularFile("open", target);
  if (const int fd = ::open(target.c_str(), O_WRONLY | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC); fd >= 0) {
    const bool regular = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    ::close(fd);
    if (!regular) return NotARegularFile("open", target);
    mode = st.st_mode & 07777;
    existing = true;
  } else if (errno == ENXIO || errno == ELOOP) {  // a FIFO without a reader, a link
    return NotARegularFile("open", target);
  } else if (errno != ENOENT) {
    return SystemError("open", target, errno);
  }

  // The temporary file is made new under a fresh name, never opened through a link or
  // over a file that is already there.
  auto temp = CreateFreshFile(target + ".tmp");
  if (temp.Failed()) return temp.Error();
  const auto& [tempPath, fd] = *temp;
  int code = 0;
  const char* what = "write";
  if (!WriteAll(fd, data)) {
    code = errno ? errno : EIO;
  } else if (existing && ::fchmod(fd, mode) != 0) {
    code = errno, what = "chmod";
  } else if (::fsync(fd) != 0) {
    code = errno, what = "sync";
  }
  if (::close(fd) != 0 && code == 0) code = errno, what = "close";
  if (code == 0 && ::rename(tempPath.c_str(), target.c_str()) != 0) code = errno, what = "rename";
  if (code != 0) {
    ::unlink(tempPath.c_str());
    return SystemError(what, what == std::string_view("rename") ? target : tempPath, code);
  }
  // Make the rename itself durable.
  if (const int dir = ::open(sys::DirName(target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
  return {};
}

}  // namespace orvane::config
