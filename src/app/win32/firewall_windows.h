#pragma once
// The Windows firewall: its policy read through INetFwPolicy2 (a standard user may read
// it), and the change that lets phones in run by netsh with administrator rights, asked for
// through the elevation prompt.
#include "app/firewall.h"

namespace orvane::app {

class Win32Firewall final : public Firewall {
 public:
  Result<FirewallPolicy> Read() override;
  Error AllowPhones(const std::string& exePath, int64_t port, bool alsoPublic) override;
  // A Yes/No message box with the warning icon, No the default.
  bool ConfirmWarning(const std::string& title, const std::string& text) override;
  // Settings > Network & internet (ms-settings:network-status).
  void OpenNetworkSettings() override;
};

}  // namespace orvane::app
