#pragma once
// Whether the system's firewall lets phones reach this program, and the command that lets
// them in. The rules that matter are read by the platform (Firewall::Read); the decision
// over them is a pure function here. Nothing changes the firewall unless the user asks for
// it from the menu.
#include <cstdint>
#include <string>
#include <vector>

#include "support/result.h"

namespace orvane::app {

// Profile bits and protocol numbers as the firewall numbers them.
constexpr int32_t kProfileDomain = 1;
constexpr int32_t kProfilePrivate = 2;
constexpr int32_t kProfilePublic = 4;
constexpr int32_t kProtocolTcp = 6;
constexpr int32_t kProtocolUdp = 17;
constexpr int32_t kProtocolAny = 256;
// Phones find the program by multicast DNS.
constexpr int64_t kMdnsPort = 5353;

struct FirewallRule {
  std::string name;
  bool enabled = false;
  bool inbound = false;
  bool allow = false;                // false: a block rule
  int32_t protocol = kProtocolAny;
  std::string localPorts;            // "", "*" or a comma list of ports, ranges and keywords
  std::string application;           // full path with variables expanded; empty: every program
  int32_t profiles = 0;              // the profile bits the rule belongs to
};

// One profile in effect now (a computer on two networks can have two).
struct FirewallProfileState {
  int32_t profile = 0;
  bool enabled = false;
  bool blockAllInbound = false;      // allow rules included
  bool inboundAllowedByDefault = false;
};

struct FirewallPolicy {
  std::vector<FirewallProfileState> current;
  std::vector<FirewallRule> rules;
};

enum class FirewallVerdict {
  Open,        // phones get through on every profile in effect
  Blocked,     // a block rule (or "block all") stops them
  NotAllowed,  // nothing lets them in while the firewall is on
};

struct FirewallCheck {
  FirewallVerdict verdict = FirewallVerdict::Open;
  std::string reason;  // which rule or which gap, on which profile; empty when open
  // Only public profiles keep phones out: rules for private networks change nothing, the
  // network has to become private or phones be allowed on public networks.
  bool publicOnly = false;
  // False when a profile that keeps phones out blocks every incoming connection, allow
  // rules included: adding rules changes nothing there.
  bool rulesHelp = true;
};

// Checks TCP on `port` and UDP on 5353 inbound to `exePath` on every profile in effect
// whose firewall is on. Block rules win over allow rules, as the firewall applies them.
FirewallCheck CheckFirewall(const FirewallPolicy& policy, const std::string& exePath, int64_t port);

// A program to run with administrator rights and its command-line parameters.
struct ElevatedCommand {
  std::string program;
  std::string parameters;
};

// The one command behind "Allow phones through the firewall...": through cmd.exe of
// `systemFolder`, netsh removes the inbound rules of `exePath` (block rules would win over
// any allow rule) and adds the allow rules for TCP on `port` and UDP on 5353, private profile
// only, or private and public with `alsoPublic`. The paths must be plain absolute paths that
// need no escaping inside double quotes.
Result<ElevatedCommand> AllowPhonesCommand(const std::string& systemFolder, const std::string& exePath, int64_t port,
                                           bool alsoPublic = false);

// The platform's firewall.
class Firewall {
 public:
  virtual ~Firewall() = default;
  virtual Result<FirewallPolicy> Read() = 0;
  // Asks for administrator rights and runs AllowPhonesCommand; returns once it has ended.
  virtual Error AllowPhones(const std::string& exePath, int64_t port, bool alsoPublic) = 0;
  // Asks the person at the computer a question that needs a warning; true for yes, which
  // is never the default answer.
  virtual bool ConfirmWarning(const std::string& title, const std::string& text) = 0;
  // Opens the system's settings of the network in use, where it can be made private.
  virtual void OpenNetworkSettings() = 0;
};

}  // namespace orvane::app
