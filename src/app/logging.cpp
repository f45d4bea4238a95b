#include "app/logging.h"

#include <filesystem>

#include "app/command_line.h"
#include "support/log.h"
#include "support/system.h"

namespace orvane::app {

namespace {

std::filesystem::path FsPath(const std::string& utf8) {
  return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

// The file's size; 0 when it cannot be had.
uint64_t FileSize(const std::string& path) {
  std::error_code ec;
  const uint64_t size = std::filesystem::file_size(FsPath(path), ec);
  return ec ? 0 : size;
}

}  // namespace

void RotateLogFile(const std::string& path, uint64_t limit) {
  std::error_code ec;
  const auto from = FsPath(path);
  if (std::filesystem::file_size(from, ec) <= limit || ec) return;
  std::filesystem::rename(from, FsPath(path + ".1"), ec);
}

void SetupLogging(SettingsStore& store, uint64_t rotateBytes) {
  auto configPath = store.ConfigPath();
  if (!configPath.Ok()) return;
  std::string logPath = sys::JoinPath(sys::DirName(*configPath), "server.log");
  RotateLogFile(logPath, rotateBytes);
  int fd = OpenLogFile(logPath);
  if (fd < 0) return;
  // For the child processes started later; the program itself never reads it.
  (void)sys::SetEnv("ORVANE_LOG_FILE", logPath);
  // Past the limit while running, the file (closed by then) is set aside the same way.
  auto reopen = [logPath] {
    RotateLogFile(logPath, 0);
    return OpenLogFile(logPath);
  };
  log::SetOutputs({log::StdoutOutput(), log::RotatingFdOutput(fd, FileSize(logPath), rotateBytes, reopen)});
  log::Printf("logging to %s", logPath.c_str());
  log::Printf("orvane-tray %s starting", ProgramVersion());
}

}  // namespace orvane::app
