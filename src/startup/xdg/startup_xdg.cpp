#include "startup/xdg/startup_xdg.h"

#include <cerrno>
#include <cstring>
#include <filesystem>

#include <unistd.h>

#include "config/files.h"
#include "support/system.h"

namespace orvane::startup {

namespace fs = std::filesystem;

Result<std::string> DesktopExecValue(std::string_view path) {
  if (path.empty() || path.front() != '/') return Error::Of("not an absolute path");
  std::string quoted = "\"";
  for (char c : path) {
    // The cast matters where char is signed: UTF-8 bytes from 0x80 up would be negative and be
    // rejected as control characters.
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return Error::Of("control character in path");
    if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
    if (c == '%') quoted += '%';
    quoted += c;
  }
  quoted += '"';
  std::string value;
  // The second escaping layer: /a$b is "/a\$b" after the first loop and "/a\\$b" after this one.
  for (char c : quoted) {
    if (c == '\\') value += '\\';
    value += c;
  }
  return value;
}

Result<std::string> DesktopEntry(std::string_view executablePath) {
  auto exec = DesktopExecValue(executablePath);
  if (!exec.Ok()) return exec.Error();
  // TryExec: once the program is removed, the entry it left starts nothing. A plain string
  // value: only the backslash is escaped (control characters were refused above).
  std::string tryExec;
  for (char c : executablePath) {
    if (c == '\\') tryExec += '\\';
    tryExec += c;
  }
  return "[Desktop Entry]\n"
         "Type=Application\n"
         "Name=Orvane Server\n"
         "Comment=Lets a phone act as pointer, keyboard and laser pointer of this computer\n"
         "TryExec=" + tryExec + "\n"
         "Exec=" + *exec + "\n"
         "Terminal=false\n"
         "X-GNOME-Autostart-enabled=true\n";
}

Result<std::string> XdgAutostart::EntryPath() {
  std::string dir = dir_;
  if (dir.empty()) {
    std::string config = sys::GetEnv("XDG_CONFIG_HOME").value_or("");
    // A relative XDG_CONFIG_HOME is treated as unset. With HOME=/home/u the folder becomes
    // /home/u/.config/autostart.
    if (config.empty() || config.front() != '/') {
      std::string home = sys::GetEnv("HOME").value_or("");
      if (home.empty()) return Error::Of("neither XDG_CONFIG_HOME nor HOME is set");
      config = sys::JoinPath(home, ".config");
    }
    dir = sys::JoinPath(config, "autostart");
  }
  return sys::JoinPath(dir, kDesktopFileName);
}

Error XdgAutostart::Enable(const std::string& executablePath) {
  // Built first, so a path no Exec line can carry fails before anything on disk changes.
  auto entry = DesktopEntry(executablePath);
  if (!entry.Ok()) return entry.Error().Wrap("cannot start " + executablePath + " at login");
  auto path = EntryPath();
  if (!path.Ok()) return path.Error();
  std::error_code ec;
  fs::create_directories(fs::path(*path).parent_path(), ec);
  // An existing folder leaves ec clear, though the call itself returns false for it.
  if (ec) return Error::Of("cannot create " + fs::path(*path).parent_path().string() + ": " + ec.message());
  // Written beside and renamed over, so a reader never sees half an entry; never through
  // a link planted as the temporary file.
  if (Error err = config::ReplaceFileContent(*path, *entry); err.Failed()) {
    return err.Wrap("cannot write " + *path);
  }
  return {};
}

Error XdgAutostart::Disable() {
  auto path = EntryPath();
  if (!path.Ok()) return path.Error();
  if (unlink(path->c_str()) != 0 && errno != ENOENT) {
    return Error::Of("cannot remove " + *path + ": " + std::strerror(errno));
  }
  return {};
}

Result<bool> XdgAutostart::Status() {
  auto path = EntryPath();
  if (!path.Ok()) return path.Error();
  std::error_code ec;
  // A missing file gives false with ec clear; ec is set only when the lookup itself fails.
  bool exists = fs::exists(*path, ec);
  if (ec) return Error::Of("cannot look at " + *path + ": " + ec.message());
  return exists;
}

}  // namespace orvane::startup
