/*
 * Checks how firewall profiles and rules become a verdict, and the exact command line that opens
 * the firewall. CheckFirewall gets a made-up policy, so its cases read nothing from the system; a
 * profile counts as open when the program can be reached on both TCP 8765 and UDP 5353.
 * AllowPhonesCommand only builds text, which is compared piece by piece and never run. The small
 * builders at the top supply rules and profiles that the cases vary one property at a time.
 */
#include "app/firewall.h"

#include <gtest/gtest.h>

namespace orvane::app {
namespace {

// The space in the folder makes the quoting in the expected command matter.
const std::string kExe = "C:\\Program Files\\Orvane\\orvane-tray.exe";

// Builds an enabled inbound rule. A block rule gets the program's file name as its own name, which
// the expected reasons quote. An empty `app` stands for every program and an empty `ports` for no
// limit on ports.
FirewallRule Rule(bool allow, int32_t protocol, std::string ports, std::string app = kExe,
                  int32_t profiles = kProfilePrivate) {
  return {.name = allow ? "allow" : "orvane-tray.exe", .enabled = true, .inbound = true, .allow = allow,
          .protocol = protocol, .localPorts = std::move(ports), .application = std::move(app), .profiles = profiles};
}
FirewallProfileState On(int32_t profile) { return {.profile = profile, .enabled = true}; }
// What the first-listen prompt writes when it is allowed, or dismissed.
std::vector<FirewallRule> Prompt(bool allow, int32_t profiles = kProfilePrivate) {
  // Two rules, because TCP and UDP are judged separately; "*" covers every port.
  return {Rule(allow, kProtocolTcp, "*", kExe, profiles), Rule(allow, kProtocolUdp, "*", kExe, profiles)};
}
// Both are needed for an open verdict: the first alone leaves UDP 5353 uncovered, as one of the
// cases shows.
const FirewallRule kPortsForEveryProgram[] = {Rule(true, kProtocolTcp, "8765", ""), Rule(true, kProtocolUdp, "5353", "")};

// Port lists are matched item by item: "80, 8000-9000" covers 8765 despite the space, and
// "RPC,5353" covers 5353 though its first item is no number. An item with stray characters, such
// as "8765x", matches nothing, and neither does "8000-100000", even though 8765 lies between its
// ends, because its upper end exceeds 65535.
TEST(CheckFirewall, Cases) {
  using V = FirewallVerdict;
  // Each variant from here on changes one flag, and its case would end in another verdict without
  // that change. The disabled rule, for example, would give Open if it were enabled.
  auto disabled = Rule(true, kProtocolAny, "");
  disabled.enabled = false;
  auto outbound = Rule(true, kProtocolAny, "");
  outbound.inbound = false;
  auto blockAll = On(kProfilePrivate);
  blockAll.blockAllInbound = true;
  auto publicBlockAll = On(kProfilePublic);
  publicBlockAll.blockAllInbound = true;
  auto openByDefault = On(kProfilePrivate);
  openByDefault.inboundAllowedByDefault = true;
  auto off = On(kProfilePrivate);
  off.enabled = false;

  struct Case {
    const char* name;
    // The profiles in effect, one for each kind of network the computer is on. An empty list gives
    // Open, as no firewall profile applies.
    std::vector<FirewallProfileState> current;
    std::vector<FirewallRule> rules;
    V verdict;
    const char* reason = nullptr;  // checked where given; empty when open
    // True when public profiles alone stand in the way. In the last case the domain profile has a
    // gap as well, so it is false there although the reported reason, a block, concerns the public
    // profile.
    bool publicOnly = false;
  } cases[] = {
      {"no rule", {On(kProfilePrivate)}, {}, V::NotAllowed, "no allow rule covers tcp port 8765 on the private profile"},
      {"the prompt dismissed", {On(kProfilePublic)}, Prompt(false, kProfilePublic), V::Blocked,
       "block rule \"orvane-tray.exe\" covers tcp port 8765 on the public profile", true},
      {"the prompt allowed", {On(kProfilePrivate)}, Prompt(true), V::Open},
      {"allowed for another profile only", {On(kProfilePublic)}, Prompt(true), V::NotAllowed,
       "no allow rule covers tcp port 8765 on the public profile", true},
      {"public blocked, private open on a second network", {On(kProfilePrivate), On(kProfilePublic)},
       {Rule(true, kProtocolAny, ""), Rule(false, kProtocolAny, "", kExe, kProfilePublic)}, V::Blocked,
       "block rule \"orvane-tray.exe\" covers tcp port 8765 on the public profile", true},
      {"public and private both blocked", {On(kProfilePrivate), On(kProfilePublic)}, {}, V::NotAllowed,
       "no allow rule covers tcp port 8765 on the private profile", false},
      {"public firewall off, private blocked", {On(kProfilePrivate), FirewallProfileState{.profile = kProfilePublic}},
       {}, V::NotAllowed, "no allow rule covers tcp port 8765 on the private profile", false},
      {"allowed for all profiles", {On(kProfileDomain)}, Prompt(true, 0x7fffffff), V::Open},
      {"firewall off", {off}, Prompt(false), V::Open},
      {"no profile in effect", {}, {}, V::Open},
      {"block wins over allow", {On(kProfilePrivate)}, {Rule(true, kProtocolAny, ""), Rule(false, kProtocolUdp, "5353")},
       V::Blocked, "block rule \"orvane-tray.exe\" covers udp port 5353 on the private profile"},
      {"block rule of another program", {On(kProfilePrivate)},
       {Rule(false, kProtocolAny, "", "C:\\Other\\x.exe"), Rule(true, kProtocolAny, "")}, V::Open},
      {"block rule for every program is not claimed", {On(kProfilePrivate)},
       {Rule(false, kProtocolTcp, "8765", ""), kPortsForEveryProgram[0], kPortsForEveryProgram[1]}, V::Open},
      {"path differs in case and slashes", {On(kProfilePrivate)},
       {Rule(true, kProtocolAny, "", "c:/program files/orvane/ORVANE-TRAY.EXE")}, V::Open},
      {"port rules for every program", {On(kProfilePrivate)}, {kPortsForEveryProgram[0], kPortsForEveryProgram[1]}, V::Open},
      {"tcp only: mdns missing", {On(kProfilePrivate)}, {kPortsForEveryProgram[0]}, V::NotAllowed,
       "no allow rule covers udp port 5353 on the private profile"},
      {"lists and ranges", {On(kProfilePrivate)},
       {Rule(true, kProtocolTcp, "80, 8000-9000"), Rule(true, kProtocolUdp, "RPC,5353")}, V::Open},
      {"ports that are not this one", {On(kProfilePrivate)},
       {Rule(true, kProtocolTcp, "8766,99999,8765x,-8765,18765"), Rule(true, kProtocolUdp, "5353")}, V::NotAllowed},
      {"a range past 65535 matches nothing", {On(kProfilePrivate)},
       {Rule(true, kProtocolTcp, "8000-100000"), Rule(true, kProtocolUdp, "5353")}, V::NotAllowed},
      {"disabled allow rule", {On(kProfilePrivate)}, {disabled}, V::NotAllowed},
      {"outbound allow rule", {On(kProfilePrivate)}, {outbound}, V::NotAllowed},
      {"block all incoming", {blockAll}, Prompt(true), V::Blocked, "the private profile blocks all incoming connections"},
      {"public blocks all incoming", {publicBlockAll}, Prompt(true, kProfilePublic), V::Blocked,
       "the public profile blocks all incoming connections", true},
      {"inbound allowed by default", {openByDefault}, {}, V::Open},
      {"two networks, one uncovered", {On(kProfilePrivate), On(kProfilePublic)}, Prompt(true), V::NotAllowed,
       "no allow rule covers tcp port 8765 on the public profile", true},
      {"a block on the second network outranks a gap on the first", {On(kProfileDomain), On(kProfilePublic)},
       Prompt(false, kProfilePublic), V::Blocked, "block rule \"orvane-tray.exe\" covers tcp port 8765 on the public profile"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FirewallCheck check = CheckFirewall({c.current, c.rules}, kExe, 8765);
    EXPECT_EQ(check.verdict, c.verdict);
    EXPECT_EQ(check.publicOnly, c.publicOnly);
    // New rules cannot help where a profile blocks all incoming connections, so those two cases
    // expect false and the others true, open ones included. The cases are picked by name: renaming
    // one changes what is expected of it.
    EXPECT_EQ(check.rulesHelp, c.name != std::string("block all incoming") &&
                                   c.name != std::string("public blocks all incoming"));
    if (c.reason) {
      EXPECT_EQ(check.reason, c.reason);
    }
    if (c.verdict == V::Open) {
      EXPECT_EQ(check.reason, "");
    }
  }
}

TEST(AllowPhonesCommand, OneElevationRunsTheRemovalAndBothRules) {
  auto command = AllowPhonesCommand("C:\\Windows\\system32", kExe, 8765);
  // Stops the test on failure, since the lines below reach into the result's value.
  ASSERT_TRUE(command.Ok()) << command.Error().Text();
  EXPECT_EQ(command->program, "C:\\Windows\\system32\\cmd.exe");
  const std::string netsh = "\"C:\\Windows\\system32\\netsh.exe\" advfirewall firewall ";
  const std::string program = "program=\"C:\\Program Files\\Orvane\\orvane-tray.exe\"";
  // /d skips AutoRun commands, /v:off keeps "!" literal, and /s strips just the outermost pair of
  // quotes, leaving the inner ones intact. The single & lets the adding go on when the removal
  // finds no rule and fails. The && runs the second add only after the first succeeded, so a
  // failure of either reaches the exit status. The removal has to come first, as a block rule left
  // in place would win over the new allow rules.
  EXPECT_EQ(command->parameters,
            "/d /v:off /s /c \"" + netsh + "delete rule name=all dir=in " + program + " & " + netsh +
                "add rule name=\"Orvane Server\" dir=in action=allow " + program +
                " protocol=TCP localport=8765 profile=private enable=yes && " + netsh +
                "add rule name=\"Orvane Server\" dir=in action=allow " + program +
                " protocol=UDP localport=5353 profile=private enable=yes\"");
  // On public networks too: the same runs with both profiles.
  auto both = AllowPhonesCommand("C:\\Windows\\system32", kExe, 8765, true);
  ASSERT_TRUE(both.Ok());
  // The space after "private" matters: it matches the private-only form but not
  // "profile=private,public ".
  EXPECT_EQ(both->parameters.find("profile=private "), std::string::npos);
  EXPECT_NE(both->parameters.find("protocol=TCP localport=8765 profile=private,public enable=yes && "), std::string::npos);
  EXPECT_NE(both->parameters.find("protocol=UDP localport=5353 profile=private,public enable=yes\""), std::string::npos);
  // A trailing separator on the folder is not doubled.
  EXPECT_EQ(AllowPhonesCommand("C:\\", kExe, 1)->program, "C:\\cmd.exe");
}

// A double quote would close the quoted path, cmd expands % even within quotes, and a line break
// would cut the command short. The path must also start at a drive and end in .exe, which rules
// out a bare name, a network share and a .bat file.
TEST(AllowPhonesCommand, RefusesWhatCouldEscapeItsQuotes) {
  struct Case {
    std::string folder, exe;
    int64_t port;
    // The whole message, which repeats the refused value unchanged, a line break included.
    const char* error;
  } cases[] = {
      {"C:\\Windows\\system32", "C:\\a\" & calc & \".exe", 8765, "unusable program path: C:\\a\" & calc & \".exe"},
      {"C:\\Windows\\system32", "C:\\%PATH%\\o.exe", 8765, "unusable program path: C:\\%PATH%\\o.exe"},
      {"C:\\Windows\\system32", "C:\\x!y!\\o.exe", 8765, "unusable program path: C:\\x!y!\\o.exe"},
      {"C:\\Windows\\system32", "C:\\a\nb\\o.exe", 8765, "unusable program path: C:\\a\nb\\o.exe"},
      {"C:\\Windows\\system32", "orvane-tray.exe", 8765, "unusable program path: orvane-tray.exe"},
      {"C:\\Windows\\system32", "\\\\server\\share\\o.exe", 8765, "unusable program path: \\\\server\\share\\o.exe"},
      {"C:\\Windows\\system32", "C:\\Orvane\\orvane-tray.bat", 8765, "unusable program path: C:\\Orvane\\orvane-tray.bat"},
      {"C:\\Windows\\system32", "", 8765, "unusable program path: "},
      {"system32", kExe, 8765, "unusable system folder: system32"},
      {"C:\\Windows\\system32", kExe, 0, "port out of range: 0"},
      {"C:\\Windows\\system32", kExe, 65536, "port out of range: 65536"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.exe);
    EXPECT_EQ(AllowPhonesCommand(c.folder, c.exe, c.port).Error().Text(), c.error);
  }
  // The other side of the limits: & and parentheses are plain characters within quotes, letter
  // case does not matter in the drive or the extension, and 65535 is the highest port accepted.
  EXPECT_TRUE(AllowPhonesCommand("c:\\windows\\system32", "D:\\R&D\\Orvane (x86)\\ORVANE-TRAY.EXE", 65535).Ok());
}

}  // namespace
}  // namespace orvane::app
