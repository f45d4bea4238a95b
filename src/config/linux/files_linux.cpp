#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string>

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
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return SystemError("open", path, errno);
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
  }
  ::close(fd);
  return out;
}

orvane::Error ReplaceFileContent(const std::string& path, std::string_view data) {
  // An existing file the user cannot write stays as it is, as it would with a write in
  // place; its permission bits carry over to the new file.
  mode_t mode = 0644;
  bool existing = false;
  if (const int fd = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC); fd >= 0) {
    struct stat st;
    if (::fstat(fd, &st) == 0) {
      mode = st.st_mode & 07777;
      existing = true;
    }
    ::close(fd);
  } else if (errno != ENOENT) {
    return SystemError("open", path, errno);
  }

  const std::string temp = path + ".tmp";
  const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return SystemError("open", temp, errno);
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
  if (code == 0 && ::rename(temp.c_str(), path.c_str()) != 0) code = errno, what = "rename";
  if (code != 0) {
    ::unlink(temp.c_str());
    return SystemError(what, what == std::string_view("rename") ? path : temp, code);
  }
  // Make the rename itself durable.
  if (const int dir = ::open(sys::DirName(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
  return {};
}

}  // namespace orvane::config
