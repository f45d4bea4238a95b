#include "app/logging.h"

#include <filesystem>

#include "support/log.h"
#include "support/system.h"

namespace orvane::app {

void RotateLogFile(const std::string& path, uint64_t limit) {
  std::error_code ec;
  auto fsPath = [](const std::string& utf8) { return std::filesystem::path(std::u8string(utf8.begin(), utf8.end())); };
  const auto from = fsPath(path);
  if (std::filesystem::file_size(from, ec) <= limit || ec) return;
  std::filesystem::rename(from, fsPath(path + ".1"), ec);
}

void SetupLogging(SettingsStore& store) {
  auto configPath = store.ConfigPath();
  if (!configPath.Ok()) return;
  std::string logPath = sys::JoinPath(sys::DirName(*configPath), "server.log");
  RotateLogFile(logPath, kLogRotateBytes);
  int fd = OpenLogFile(logPath);
  if (fd < 0) return;
  // For the child processes started later; the program itself never reads it.
  (void)sys::SetEnv("ORVANE_LOG_FILE", logPath);
  log::SetOutputs({log::StdoutOutput(), log::FdOutput(fd)});
  log::Printf("logging to %s", logPath.c_str());
}

}  // namespace orvane::app
