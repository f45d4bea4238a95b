#include "app/firewall.h"

#include <algorithm>
#include <optional>
#include <string_view>

#include "support/log.h"

namespace orvane::app {

namespace {

constexpr const char* kRuleName = "Orvane Server";

struct Need {
  int32_t protocol;
  int64_t port;
  const char* label;
};

char FoldPathChar(char c) {
  if (c == '/') return '\\';
  if (c >= 'A' && c <= 'Z') return static_cast<char>(c - 'A' + 'a');
  return c;
}

// Windows paths compare without regard to letter case (ASCII letters here) or slash kind.
bool SamePath(std::string_view a, std::string_view b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return FoldPathChar(x) == FoldPathChar(y); });
}

std::string_view Trim(std::string_view s) {
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  return s;
}

// A port number of at most five digits, 0 to 65535; anything else (keywords, junk) is none.
std::optional<int64_t> PortNumber(std::string_view s) {
  s = Trim(s);
  if (s.empty() || s.size() > 5) return std::nullopt;
  int64_t n = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    n = n * 10 + (c - '0');
  }
  if (n > 65535) return std::nullopt;
  return n;
}

bool PortsCover(std::string_view list, int64_t port) {
  if (Trim(list).empty()) return true;
  while (!list.empty()) {
    size_t comma = list.find(',');
    std::string_view item = Trim(list.substr(0, comma));
    list = comma == std::string_view::npos ? std::string_view() : list.substr(comma + 1);
    if (item == "*") return true;
    if (size_t dash = item.find('-'); dash != std::string_view::npos) {
      auto low = PortNumber(item.substr(0, dash));
      auto high = PortNumber(item.substr(dash + 1));
      if (low && high && *low <= port && port <= *high) return true;
    } else if (auto n = PortNumber(item); n && *n == port) {
      return true;
    }
  }
  return false;
}

bool Covers(const FirewallRule& rule, const FirewallProfileState& profile, const Need& need, const std::string& exe) {
  if (!rule.enabled || !rule.inbound || (rule.profiles & profile.profile) == 0) return false;
  // A block rule counts only when it names this program: one for every program is usually
  // narrowed by addresses or interfaces this check does not weigh, and a block is never
  // claimed on a guess.
  if (rule.application.empty() ? !rule.allow : !SamePath(rule.application, exe)) return false;
  if (rule.protocol == kProtocolAny) return true;
  return rule.protocol == need.protocol && PortsCover(rule.localPorts, need.port);
}

const char* ProfileName(int32_t profile) {
  switch (profile) {
    case kProfileDomain: return "domain";
    case kProfilePrivate: return "private";
    case kProfilePublic: return "public";
    default: return "unknown";
  }
}

// Needs no escaping inside double quotes on cmd's command line or netsh's: absolute, no
// quote, no variable or delayed-expansion sign, no control character.
bool PlainAbsolutePath(std::string_view path) {
  if (path.size() < 3 || path.size() > 1024) return false;
  const char drive = FoldPathChar(path[0]);
  if (drive < 'a' || drive > 'z' || path[1] != ':' || path[2] != '\\') return false;
  return std::none_of(path.begin(), path.end(), [](char c) {
    return static_cast<unsigned char>(c) < 0x20 || c == 0x7f || c == '"' || c == '%' || c == '!';
  });
}

bool EndsWithExe(std::string_view path) {
  return path.size() > 4 && SamePath(path.substr(path.size() - 4), ".exe");
}

// What keeps phones out on one profile: its first block, or else its first gap.
std::optional<FirewallCheck> CheckProfile(const FirewallPolicy& policy, const FirewallProfileState& profile,
                                          const std::string& exePath, int64_t port) {
  const Need needs[] = {{kProtocolTcp, port, "tcp"}, {kProtocolUdp, kMdnsPort, "udp"}};
  const char* profileName = ProfileName(profile.profile);
  if (profile.blockAllInbound)
    return FirewallCheck{FirewallVerdict::Blocked, log::Format("the %s profile blocks all incoming connections", profileName)};
  std::optional<FirewallCheck> gap;
  for (const Need& need : needs) {
    bool allowed = profile.inboundAllowedByDefault;
    for (const FirewallRule& rule : policy.rules) {
      if (!Covers(rule, profile, need, exePath)) continue;
      if (!rule.allow)
        return FirewallCheck{FirewallVerdict::Blocked,
                             log::Format("block rule \"%s\" covers %s port %lld on the %s profile", rule.name.c_str(),
                                         need.label, static_cast<long long>(need.port), profileName)};
      allowed = true;
    }
    if (!allowed && !gap)
      gap = FirewallCheck{FirewallVerdict::NotAllowed,
                          log::Format("no allow rule covers %s port %lld on the %s profile", need.label,
                                      static_cast<long long>(need.port), profileName)};
  }
  return gap;
}

}  // namespace

FirewallCheck CheckFirewall(const FirewallPolicy& policy, const std::string& exePath, int64_t port) {
  // A block on any profile outranks a gap on another; the first of each kind is reported.
  std::optional<FirewallCheck> block, gap;
  bool publicOnly = true, rulesHelp = true;
  for (const FirewallProfileState& profile : policy.current) {
    if (!profile.enabled) continue;
    std::optional<FirewallCheck> found = CheckProfile(policy, profile, exePath, port);
    if (!found) continue;
    if (profile.profile != kProfilePublic) publicOnly = false;
    if (profile.blockAllInbound) rulesHelp = false;
    std::optional<FirewallCheck>& first = found->verdict == FirewallVerdict::Blocked ? block : gap;
    if (!first) first = std::move(found);
  }
  FirewallCheck check = block ? *block : gap.value_or(FirewallCheck{});
  check.publicOnly = check.verdict != FirewallVerdict::Open && publicOnly;
  check.rulesHelp = rulesHelp;
  return check;
}

Result<ElevatedCommand> AllowPhonesCommand(const std::string& systemFolder, const std::string& exePath, int64_t port,
                                           bool alsoPublic) {
  if (!PlainAbsolutePath(systemFolder)) return Error::Of("unusable system folder: " + systemFolder);
  if (!PlainAbsolutePath(exePath) || !EndsWithExe(exePath)) return Error::Of("unusable program path: " + exePath);
  if (port < 1 || port > 65535) return Error::Of(log::Format("port out of range: %lld", static_cast<long long>(port)));
  std::string folder = systemFolder;
  if (folder.back() != '\\') folder += '\\';
  const std::string netsh = "\"" + folder + "netsh.exe\" advfirewall firewall ";
  const std::string program = " program=\"" + exePath + "\"";
  auto addRule = [&](const char* protocol, int64_t localPort) {
    return netsh + "add rule name=\"" + kRuleName + "\" dir=in action=allow" + program + " protocol=" + protocol +
           " localport=" + std::to_string(localPort) + " profile=" + (alsoPublic ? "private,public" : "private") +
           " enable=yes";
  };
  // /s: cmd takes off only the outer pair of quotes; /v:off: no delayed expansion whatever
  // the registry says; /d: no AutoRun command. The removal fails when there is nothing to
  // remove, so the additions follow it unconditionally, each other only on success.
  ElevatedCommand command;
  command.program = folder + "cmd.exe";
  command.parameters = "/d /v:off /s /c \"" + netsh + "delete rule name=all dir=in" + program + " & " +
                       addRule("TCP", port) + " && " + addRule("UDP", kMdnsPort) + "\"";
  return command;
}

}  // namespace orvane::app
