#include "config/config.h"

#include "config/files.h"
#include "config/settings_file.h"
#include "support/system.h"

namespace orvane::config {

namespace {
constexpr std::string_view kFolderName = "orvane";
constexpr std::string_view kFileName = "settings.json";
}  // namespace

orvane::Result<std::string> ConfigPath() {
  auto base = userConfigFolder();
  if (!base) return base.error();
  const std::string folder = cleanPath(sys::JoinPath(*base, kFolderName));
  if (orvane::Error err = makeFolders(folder)) return err;
  return sys::JoinPath(folder, kFileName);
}

orvane::Result<Settings> Load() {
  auto path = ConfigPath();
  if (!path) return path.error();
  auto content = readFile(*path);
  if (!content) {
    if (!isNotFound(content.error())) return content.error();
    const Settings defaults;
    if (orvane::Error err = Save(defaults)) return err;
    return defaults;
  }
  return decodeSettings(*content);
}

orvane::Error Save(const Settings& settings) {
  auto path = ConfigPath();
  if (!path) return path.error();
  return replaceFile(*path, encodeSettings(settings));
}

}  // namespace orvane::config
