#pragma once
// peers.json, beside settings.json: whether to ask before a new phone takes control, and the
// addresses of the phones the person approved. Saved the way settings.json is (a temporary
// file renamed over the old one).
#include <string>
#include <string_view>
#include <vector>

#include "support/result.h"

namespace orvane::config {

struct Peers {
  bool AskBeforeNewPhones = false;
  std::vector<std::string> Approved;
  bool operator==(const Peers&) const = default;
};

// {"askBeforeNewPhones": BOOL, "approved": ["ADDRESS", ...]} on lines of their own.
std::string EncodePeers(const Peers& peers);
// Keys matched like settings.json's; missing keys or nulls take the defaults (off, none
// approved). Empty and repeated addresses are dropped.
orvane::Result<Peers> DecodePeers(std::string_view text);

// Full path of peers.json; creates its folder.
orvane::Result<std::string> PeersPath();
// The stored peers. Unlike settings.json a missing file is an error too (the caller falls
// back to the defaults and says so once); nothing is written.
orvane::Result<Peers> LoadPeers();
orvane::Error SavePeers(const Peers& peers);

}  // namespace orvane::config
