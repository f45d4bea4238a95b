#include "app/logging.h"

#include "support/log.h"
#include "support/system.h"

namespace orvane::app {

void SetupLogging(SettingsStore& store) {
  auto configPath = store.ConfigPath();
  if (!configPath.Ok()) return;
  std::string logPath = sys::JoinPath(sys::DirName(*configPath), "server.log");
  int fd = OpenLogFile(logPath);
  if (fd < 0) return;
  // For the child processes started later; the program itself never reads it.
  (void)sys::SetEnv("ORVANE_LOG_FILE", logPath);
  log::SetOutputs({log::StdoutOutput(), log::FdOutput(fd)});
  log::Printf("logging to %s", logPath.c_str());
}

}  // namespace orvane::app
