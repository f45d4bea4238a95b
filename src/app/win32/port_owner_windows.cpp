// The process listening on a TCP port: the owner's process id from the IP helper's
// listener tables, then its image name.
#include <winsock2.h>
#include <ws2tcpip.h>
#include <iphlpapi.h>
#include <windows.h>

#include <string>
#include <vector>

#include "app/port_probe.h"
#include "support/win32/utf16.h"

namespace orvane::app {

namespace {

template <class Table>
DWORD OwnerOf(ULONG family, int64_t port) {
  ULONG size = 0;
  std::vector<unsigned char> buf;
  DWORD rc = ERROR_INSUFFICIENT_BUFFER;
  for (int attempt = 0; attempt < 4 && rc == ERROR_INSUFFICIENT_BUFFER; ++attempt) {
    buf.resize(size ? size : 16 * 1024);
    size = static_cast<ULONG>(buf.size());
    rc = GetExtendedTcpTable(buf.data(), &size, FALSE, family, TCP_TABLE_OWNER_PID_LISTENER, 0);
  }
  if (rc != NO_ERROR) return 0;
  const auto* table = reinterpret_cast<const Table*>(buf.data());
  for (DWORD i = 0; i < table->dwNumEntries; ++i) {
    if (ntohs(static_cast<u_short>(table->table[i].dwLocalPort)) == port) return table->table[i].dwOwningPid;
  }
  return 0;
}

}  // namespace

std::string ListeningProcess(int64_t port) {
  DWORD pid = OwnerOf<MIB_TCPTABLE_OWNER_PID>(AF_INET, port);
  if (pid == 0) pid = OwnerOf<MIB_TCP6TABLE_OWNER_PID>(AF_INET6, port);
  if (pid == 0) return {};
  std::string name = "a process";
  if (HANDLE h = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid)) {
    wchar_t path[MAX_PATH];
    DWORD n = MAX_PATH;
    if (QueryFullProcessImageNameW(h, 0, path, &n)) {
      std::wstring full(path, n);
      const auto slash = full.find_last_of(L"\\\\/");
      name = win32::Narrow(slash == std::wstring::npos ? full : full.substr(slash + 1));
    }
    CloseHandle(h);
  }
  return name + " (pid " + std::to_string(pid) + ")";
}

}  // namespace orvane::app
