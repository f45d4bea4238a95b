/*
 * Converts the peer list to and from JSON and stores it beside the settings file. LoadPeers reads
 * and then decodes; SavePeers encodes and replaces the whole file, so callers must pass every
 * address to keep, not just a new one. Both get the location from PeersPath, which relies on
 * ConfigPath to create the folder.
 */
#include "config/peers.h"

#include <algorithm>
#include <optional>

#include "config/config.h"
#include "config/files.h"
#include "protocol/json_reader.h"
#include "protocol/json_writer.h"
#include "support/system.h"

namespace orvane::config {

namespace {
constexpr std::string_view kFileName = "peers.json";
}  // namespace

std::string EncodePeers(const Peers& peers) {
  std::string out = std::string("{\n  \"askBeforeNewPhones\": ") + (peers.AskBeforeNewPhones ? "true" : "false") +
                    ",\n  \"approved\": [";
  for (size_t i = 0; i < peers.Approved.size(); ++i) {
    // The comma goes before every address but the first, so none trails the last one.
    out += i == 0 ? "\n    " : ",\n    ";
    protocol::AppendJsonString(out, peers.Approved[i]);
  }
  // An empty list closes on its opening line, as "[]".
  out += peers.Approved.empty() ? "]\n}" : "\n  ]\n}";
  return out;
}

orvane::Result<Peers> DecodePeers(std::string_view text) {
  std::optional<bool> ask;
  std::vector<std::string> approved;
  const protocol::JsonField fields[] = {{"askBeforeNewPhones", &ask}, {"approved", &approved}};
  if (orvane::Error err = protocol::ReadJsonObject(text, fields); err.Failed()) return err;
  Peers peers{.AskBeforeNewPhones = ask.value_or(false), .Approved = {}};
  // The first of equal addresses stays and order is kept: "a", "", "b", "a" loads as "a", "b". The
  // comparison is exact, so letter case matters.
  for (auto& a : approved)
    if (!a.empty() && std::find(peers.Approved.begin(), peers.Approved.end(), a) == peers.Approved.end())
      peers.Approved.push_back(std::move(a));
  return peers;
}

orvane::Result<std::string> PeersPath() {
  auto settings = ConfigPath();
  if (settings.Failed()) return settings.Error();
  return sys::JoinPath(sys::DirName(*settings), kFileName);
}

orvane::Result<Peers> LoadPeers() {
  auto path = PeersPath();
  if (path.Failed()) return path.Error();
  auto content = ReadFileContent(*path);
  if (content.Failed()) return content.Error();
  return DecodePeers(*content);
}

orvane::Error SavePeers(const Peers& peers) {
  auto path = PeersPath();
  if (path.Failed()) return path.Error();
  return ReplaceFileContent(*path, EncodePeers(peers));
}

}  // namespace orvane::config
