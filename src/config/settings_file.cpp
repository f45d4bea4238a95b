/*
 * Converts settings to and from JSON text without touching the disk. Encoding joins the text by
 * hand, which works because booleans and an integer need no escaping. Decoding lets the JSON
 * reader fill temporaries, then takes what is absent from a default Settings.
 */
#include "config/settings_file.h"

#include <optional>

#include "protocol/json_reader.h"

namespace orvane::config {

namespace {
const char* BoolText(bool v) { return v ? "true" : "false"; }
}  // namespace

std::string EncodeSettings(const Settings& settings) {
  return std::string("{\n  \"startOnBoot\": ") + BoolText(settings.StartOnBoot) + ",\n  \"autoRun\": " +
         BoolText(settings.AutoRun) + ",\n  \"port\": " + std::to_string(settings.Port) + "\n}";
}

orvane::Result<Settings> DecodeSettings(std::string_view text) {
  // Read so that a missing key can be told from a stored false or zero.
  std::optional<bool> startOnBoot, autoRun;
  // Zero stands for a missing port, so a stored 0 also loads as 8765.
  int64_t port = 0;
  const protocol::JsonField fields[] = {{"startOnBoot", &startOnBoot}, {"autoRun", &autoRun}, {"port", &port}};
  if (orvane::Error err = protocol::ReadJsonObject(text, fields); err.Failed()) return err;
  const Settings defaults;
  return Settings{
      .StartOnBoot = startOnBoot.value_or(defaults.StartOnBoot),
      .AutoRun = autoRun.value_or(defaults.AutoRun),
      .Port = port != 0 ? port : defaults.Port,
  };
}

}  // namespace orvane::config
