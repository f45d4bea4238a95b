#pragma once
// The login start on XDG desktops: the autostart entry "orvane.desktop" in
// $XDG_CONFIG_HOME/autostart (default ~/.config/autostart), which the desktop session
// starts at each login.
#include <string>
#include <string_view>

#include "startup/startup.h"

namespace orvane::startup {

inline constexpr std::string_view kDesktopFileName = "orvane.desktop";

class XdgAutostart final : public Manager {
 public:
  // The entry goes into `autostartDir`; empty: the folder named above, found when needed.
  explicit XdgAutostart(std::string autostartDir = {}) : dir_(std::move(autostartDir)) {}
  // Removes the entry; one that is not there counts as removed.
  Error Disable() override;
  // Writes the entry (replacing it whole) with an Exec line that starts `executablePath`.
  Error Enable(const std::string& executablePath) override;
  // Whether the entry exists.
  Result<bool> Status() override;

 private:
  Result<std::string> EntryPath();
  std::string dir_;
};

// The Exec value that runs `path` with no arguments: the path in double quotes with `"`,
// `` ` ``, `$` and `\` escaped by a backslash and `%` doubled, then every backslash doubled
// again as the file's string escaping asks. An error for a path that is not absolute or
// holds a control character (no Exec line can carry it).
Result<std::string> DesktopExecValue(std::string_view path);
// The whole entry.
Result<std::string> DesktopEntry(std::string_view executablePath);

}  // namespace orvane::startup
