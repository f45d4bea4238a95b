// Drives the Windows firewall layer on its own. `firewall_driver read EXE PORT` prints what
// the policy says for the program ("unreadable: ..." when it cannot be read, otherwise the
// profiles and rules read and the verdict); `firewall_driver allow EXE PORT` asks for the
// change with administrator rights and prints "allowed" or "failed: ..."; `allow-public`
// the same for private and public networks.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "app/win32/firewall_windows.h"

int main(int argc, char** argv) {
  using namespace orvane::app;
  if (argc != 4) return 2;
  const std::string exe = argv[2];
  const int64_t port = std::atoll(argv[3]);
  Win32Firewall firewall;
  if (std::strcmp(argv[1], "read") == 0) {
    auto policy = firewall.Read();
    if (policy.Failed()) {
      std::printf("unreadable: %s\n", policy.Error().Text().c_str());
      return 0;
    }
    FirewallCheck check = CheckFirewall(*policy, exe, port);
    std::printf("profiles %zu rules %zu verdict %d %s\n", policy->current.size(), policy->rules.size(),
                static_cast<int>(check.verdict), check.reason.c_str());
    return 0;
  }
  if (std::strcmp(argv[1], "allow") == 0 || std::strcmp(argv[1], "allow-public") == 0) {
    orvane::Error err = firewall.AllowPhones(exe, port, std::strcmp(argv[1], "allow-public") == 0);
    if (err.Failed()) {
      std::printf("failed: %s\n", err.Text().c_str());
    } else {
      std::printf("allowed\n");
    }
    return 0;
  }
  return 2;
}
