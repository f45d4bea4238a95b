#include "config/laser_screen.h"

#include "config/config.h"
#include "config/files.h"
#include "protocol/json_reader.h"
#include "protocol/json_writer.h"
#include "support/system.h"

namespace orvane::config {

namespace {
constexpr std::string_view kFileName = "laser-screen.json";
}  // namespace

std::string EncodeLaserScreen(const std::string& id) {
  std::string out = "{\n  \"screen\": ";
  protocol::AppendJsonString(out, id);
  out += "\n}";
  return out;
}

orvane::Result<std::string> DecodeLaserScreen(std::string_view text) {
  std::string id;
  const protocol::JsonField fields[] = {{"screen", &id}};
  if (orvane::Error err = protocol::ReadJsonObject(text, fields); err.Failed()) return err;
  return id;
}

orvane::Result<std::string> LaserScreenPath() {
  auto settings = ConfigPath();
  if (settings.Failed()) return settings.Error();
  return sys::JoinPath(sys::DirName(*settings), kFileName);
}

orvane::Result<std::string> LoadLaserScreen() {
  auto path = LaserScreenPath();
  if (path.Failed()) return path.Error();
  auto content = ReadFileContent(*path);
  if (content.Failed()) {
    if (IsNotFound(content.Error())) return std::string();
    return content.Error();
  }
  return DecodeLaserScreen(*content);
}

orvane::Error SaveLaserScreen(const std::string& id) {
  auto path = LaserScreenPath();
  if (path.Failed()) return path.Error();
  return ReplaceFileContent(*path, EncodeLaserScreen(id));
}

}  // namespace orvane::config
