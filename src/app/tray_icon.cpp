/*
 * Finds the tray icon on disk by trying a fixed list of paths and returning the bytes of the first
 * file that can be read; the bytes are not checked to be an icon.
 */
#include "app/tray_icon.h"

#include <filesystem>
#include <fstream>
#include <sstream>

#include "support/log.h"
#include "support/system.h"

namespace orvane::app {

namespace {
constexpr std::string_view kIconName = "app_icon.ico";

std::string JoinAll(std::initializer_list<std::string_view> parts) {
  std::string out;
  // The first part is taken as it is, so no separator is put before it.
  for (auto p : parts) out = out.empty() ? std::string(p) : sys::JoinPath(out, p);
  return out;
}

// Paths are UTF-8 text; on Windows the wide form reaches the file system.
std::filesystem::path FsPath(const std::string& utf8) {
  return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}
}  // namespace

std::vector<std::string> IconCandidates(std::string_view executablePath) {
  // An unknown executable path leaves the working folder (".") as its folder.
  std::string dir = sys::DirName(executablePath);
  return {
      JoinAll({dir, kIconName}),
      JoinAll({dir, "resources", kIconName}),
      JoinAll({"..", "windows", "runner", "resources", kIconName}),
      JoinAll({"windows", "runner", "resources", kIconName}),
  };
}

Result<std::string> LoadTrayIconFrom(const std::vector<std::string>& candidates) {
  for (const auto& path : candidates) {
    std::ifstream in(FsPath(path), std::ios::binary);
    if (!in) continue;
    std::ostringstream content;
    content << in.rdbuf();
    if (in.bad()) continue;
    // An empty file also ends the search, with an empty string as its result.
    return content.str();
  }
  // LoadTrayIcon passes four candidates, so its failure reads "checked 4 icon paths".
  return Error::Of(log::Format("checked %d icon paths", static_cast<int>(candidates.size())));
}

Result<std::string> LoadTrayIcon() { return LoadTrayIconFrom(IconCandidates(sys::ExecutablePath())); }

}  // namespace orvane::app
