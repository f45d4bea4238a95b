/*
 * Ties together where the settings live, their text form and their storage. Load and Save both
 * start from ConfigPath, so the folder exists before either touches the file. Load calls Save
 * itself when there is no file yet.
 */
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
  auto base = UserConfigFolder();
  if (base.Failed()) return base.Error();
  const std::string folder = CleanPath(sys::JoinPath(*base, kFolderName));
  if (orvane::Error err = MakeFolders(folder); err.Failed()) return err;
  return sys::JoinPath(folder, kFileName);
}

orvane::Result<Settings> Load() {
  auto path = ConfigPath();
  if (path.Failed()) return path.Error();
  auto content = ReadFileContent(*path);
  if (content.Failed()) {
    // Defaults are written only when the file is missing; after any other read failure,
    // overwriting could destroy settings that still exist.
    if (!IsNotFound(content.Error())) return content.Error();
    const Settings defaults;
    // If the defaults cannot be stored, Load fails instead of returning them.
    if (orvane::Error err = Save(defaults); err.Failed()) return err;
    return defaults;
  }
  return DecodeSettings(*content);
}

orvane::Error Save(const Settings& settings) {
  auto path = ConfigPath();
  if (path.Failed()) return path.Error();
  return ReplaceFileContent(*path, EncodeSettings(settings));
}

}  // namespace orvane::config
