/*
 * Reads the Windows firewall's policy through COM into plain structs, and starts an elevated netsh
 * to change it. Read collects the profiles in force and then the rules: ReadRules walks the
 * system's collection and ReadRule copies one rule. The small wrapper classes give back COM
 * references, strings and the thread's COM use on each early return. AllowPhones has
 * AllowPhonesCommand build the command line, then runs it and waits for the outcome.
 */
#include "app/win32/firewall_windows.h"

#include <windows.h>
#include <netfw.h>
#include <oleauto.h>
#include <shellapi.h>

#include <utility>

#include "app/open_path.h"
#include "support/log.h"
#include "support/win32/utf16.h"

namespace orvane::app {

namespace {

constexpr CLSID kNetFwPolicy2 = {0xe2b3c97f, 0x6ae1, 0x41ac, {0x81, 0x7a, 0xf6, 0xf9, 0x21, 0x66, 0xd7, 0xdd}};
// Far beyond any real policy; a bound on a misbehaving enumeration.
constexpr int kMaxRules = 100000;
// The timeout text in AllowPhones spells out 60 s itself, so change both together.
constexpr DWORD kNetshWaitMs = 60000;

// COM for this thread while it lives (the menu's thread calls in; it may have COM already).
class ComScope {
 public:
  // S_FALSE, given when the thread already has COM in this mode, counts as success and must be
  // matched by CoUninitialize. A thread already in the other mode gets a failure; COM still works
  // there and must not be uninitialized from here.
  ComScope() : initialized_(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED))) {}
  ~ComScope() {
    if (initialized_) CoUninitialize();
  }
  ComScope(const ComScope&) = delete;
  ComScope& operator=(const ComScope&) = delete;

 private:
  bool initialized_;
};

// Owns one reference. Out and OutVoid let a call overwrite the pointer without releasing it, so
// use them once, on an empty ComPtr.
template <class T>
class ComPtr {
 public:
  ComPtr() = default;
  ~ComPtr() {
    if (p_) p_->Release();
  }
  ComPtr(const ComPtr&) = delete;
  ComPtr& operator=(const ComPtr&) = delete;
  T* operator->() const { return p_; }
  T* Get() const { return p_; }
  T** Out() { return &p_; }
  void** OutVoid() { return reinterpret_cast<void**>(&p_); }

 private:
  T* p_ = nullptr;
};

class Bstr {
 public:
  ~Bstr() { SysFreeString(s_); }
  BSTR* Out() { return &s_; }
  std::string Utf8() const { return s_ ? win32::Narrow(std::wstring_view(s_, SysStringLen(s_))) : std::string(); }

 private:
  BSTR s_ = nullptr;
};

Error Failure(const char* what, HRESULT hr) {
  return Error::Of(log::Format("%s: %s", what, win32::ErrorText(static_cast<DWORD>(hr)).c_str()));
}

std::string Expanded(const std::string& path) {
  if (path.find('%') == std::string::npos) return path;
  std::wstring in = win32::Widen(path);
  DWORD n = ExpandEnvironmentStringsW(in.c_str(), nullptr, 0);
  if (n == 0) return path;
  std::wstring out(n, L'\0');
  n = ExpandEnvironmentStringsW(in.c_str(), out.data(), n);
  // The count includes the ending zero: 17 for "C:\Windows\a.exe", so 16 characters are kept. A
  // count above the buffer means the value grew between the two calls, and the path is returned
  // unexpanded.
  if (n == 0 || n > out.size()) return path;
  out.resize(n - 1);
  return win32::Narrow(out);
}

Result<FirewallRule> ReadRule(INetFwRule* r) {
  FirewallRule rule;
  Bstr name, ports, app;
  VARIANT_BOOL enabled = VARIANT_FALSE;
  NET_FW_RULE_DIRECTION direction = NET_FW_RULE_DIR_IN;
  NET_FW_ACTION action = NET_FW_ACTION_BLOCK;
  LONG protocol = 0, profiles = 0;
  HRESULT hr = r->get_Name(name.Out());
  // Each property is read only while all before it succeeded, so hr keeps the first failure. One
  // unreadable property fails the whole Read rather than giving a verdict from half a rule.
  if (SUCCEEDED(hr)) hr = r->get_Enabled(&enabled);
  if (SUCCEEDED(hr)) hr = r->get_Direction(&direction);
  if (SUCCEEDED(hr)) hr = r->get_Action(&action);
  if (SUCCEEDED(hr)) hr = r->get_Protocol(&protocol);
  if (SUCCEEDED(hr)) hr = r->get_LocalPorts(ports.Out());
  if (SUCCEEDED(hr)) hr = r->get_ApplicationName(app.Out());
  if (SUCCEEDED(hr)) hr = r->get_Profiles(&profiles);
  if (FAILED(hr)) return Failure("firewall rule", hr);
  rule.name = name.Utf8();
  rule.enabled = enabled != VARIANT_FALSE;
  rule.inbound = direction == NET_FW_RULE_DIR_IN;
  rule.allow = action == NET_FW_ACTION_ALLOW;
  rule.protocol = static_cast<int32_t>(protocol);
  rule.localPorts = ports.Utf8();
  rule.application = Expanded(app.Utf8());
  rule.profiles = static_cast<int32_t>(profiles);
  return rule;
}

Error ReadRules(INetFwPolicy2* policy, std::vector<FirewallRule>& rules) {
  ComPtr<INetFwRules> all;
  HRESULT hr = policy->get_Rules(all.Out());
  if (FAILED(hr) || !all.Get()) return Failure("firewall rules", hr);
  ComPtr<IUnknown> unknown;
  hr = all->get__NewEnum(unknown.Out());
  if (FAILED(hr) || !unknown.Get()) return Failure("firewall rules", hr);
  ComPtr<IEnumVARIANT> items;
  hr = unknown->QueryInterface(IID_IEnumVARIANT, items.OutVoid());
  if (FAILED(hr)) return Failure("firewall rules", hr);
  for (int n = 0;; ++n) {
    if (n == kMaxRules) return Error::Of("firewall rules: more than 100000");
    VARIANT v;
    VariantInit(&v);
    ULONG fetched = 0;
    hr = items->Next(1, &v, &fetched);
    // The end of the list is S_FALSE, a success code, so FAILED tells a finished walk from a
    // broken one.
    if (hr != S_OK || fetched != 1) {
      VariantClear(&v);
      return FAILED(hr) ? Failure("firewall rules", hr) : Error();
    }
    // QueryInterface gives this pointer its own reference, so the variant can be cleared before
    // the rule is read. An entry that is not a rule leaves it empty and is skipped.
    ComPtr<INetFwRule> r;
    if (v.vt == VT_DISPATCH && v.pdispVal) hr = v.pdispVal->QueryInterface(__uuidof(INetFwRule), r.OutVoid());
    VariantClear(&v);
    if (!r.Get()) continue;
    auto rule = ReadRule(r.Get());
    if (rule.Failed()) return rule.Error();
    rules.push_back(std::move(*rule));
  }
}

}  // namespace

Result<FirewallPolicy> Win32Firewall::Read() {
  // Declared before the COM pointers so that it is destroyed after them: their Release must come
  // before CoUninitialize.
  ComScope com;
  ComPtr<INetFwPolicy2> policy;
  HRESULT hr = CoCreateInstance(kNetFwPolicy2, nullptr, CLSCTX_INPROC_SERVER, __uuidof(INetFwPolicy2), policy.OutVoid());
  if (FAILED(hr)) return Failure("firewall policy", hr);
  FirewallPolicy result;
  LONG current = 0;
  hr = policy->get_CurrentProfileTypes(&current);
  if (FAILED(hr)) return Failure("current firewall profiles", hr);
  // More than one profile can be in force when the computer is on several networks. The kProfile
  // constants must equal the NET_FW_PROFILE_TYPE2 bits, as they are cast straight to that type.
  for (int32_t bit : {kProfileDomain, kProfilePrivate, kProfilePublic}) {
    if ((current & bit) == 0) continue;
    const auto type = static_cast<NET_FW_PROFILE_TYPE2>(bit);
    VARIANT_BOOL on = VARIANT_FALSE, blockAll = VARIANT_FALSE;
    NET_FW_ACTION inbound = NET_FW_ACTION_BLOCK;
    hr = policy->get_FirewallEnabled(type, &on);
    if (SUCCEEDED(hr)) hr = policy->get_BlockAllInboundTraffic(type, &blockAll);
    if (SUCCEEDED(hr)) hr = policy->get_DefaultInboundAction(type, &inbound);
    if (FAILED(hr)) return Failure("firewall profile", hr);
    result.current.push_back({.profile = bit,
                              .enabled = on != VARIANT_FALSE,
                              .blockAllInbound = blockAll != VARIANT_FALSE,
                              .inboundAllowedByDefault = inbound == NET_FW_ACTION_ALLOW});
  }
  if (Error err = ReadRules(policy.Get(), result.rules); err.Failed()) return err;
  return result;
}

void Win32Firewall::OpenNetworkSettings() { OpenPath("ms-settings:network-status"); }

bool Win32Firewall::ConfirmWarning(const std::string& title, const std::string& text) {
  // No is the default button, and a box that cannot be shown returns 0, so only a Yes gives true.
  return MessageBoxW(nullptr, win32::Widen(text).c_str(), win32::Widen(title).c_str(),
                     MB_YESNO | MB_ICONWARNING | MB_DEFBUTTON2 | MB_SETFOREGROUND | MB_TOPMOST) == IDYES;
}

Error Win32Firewall::AllowPhones(const std::string& exePath, int64_t port, bool alsoPublic) {
  wchar_t system[MAX_PATH];
  UINT n = GetSystemDirectoryW(system, MAX_PATH);
  if (n == 0 || n >= MAX_PATH) return Error::Of("system folder: " + win32::ErrorText(GetLastError()));
  auto command = AllowPhonesCommand(win32::Narrow(std::wstring_view(system, n)), exePath, port, alsoPublic);
  if (command.Failed()) return command.Error();

  ComScope com;  // ShellExecuteEx may hand the request to the shell's COM objects
  const std::wstring file = win32::Widen(command->program);
  const std::wstring parameters = win32::Widen(command->parameters);
  SHELLEXECUTEINFOW info{};
  info.cbSize = sizeof info;
  info.fMask = SEE_MASK_NOCLOSEPROCESS | SEE_MASK_NOASYNC | SEE_MASK_FLAG_NO_UI;
  info.lpVerb = L"runas";
  info.lpFile = file.c_str();
  info.lpParameters = parameters.c_str();
  info.nShow = SW_HIDE;
  if (!ShellExecuteExW(&info)) {
    const DWORD code = GetLastError();
    if (code == ERROR_CANCELLED) return Error::Of("cancelled by the user");
    return Error::Of("elevation request: " + win32::ErrorText(code));
  }
  if (!info.hProcess) return {};
  const DWORD waited = WaitForSingleObject(info.hProcess, kNetshWaitMs);
  DWORD exitCode = 0;
  const bool haveCode = GetExitCodeProcess(info.hProcess, &exitCode) != FALSE;
  CloseHandle(info.hProcess);
  // Tested before the exit code, because a process still running has the code STILL_ACTIVE (259),
  // which would read as a netsh failure. The process is not ended here, so its change may still
  // come.
  if (waited != WAIT_OBJECT_0) return Error::Of("netsh did not finish within 60 s");
  if (haveCode && exitCode != 0) return Error::Of(log::Format("netsh exit status %lu", static_cast<unsigned long>(exitCode)));
  return {};
}

}  // namespace orvane::app
