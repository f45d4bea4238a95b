#include "input/win32/process_runner_win32.h"

#include <windows.h>

#include "input/win32/command_line_win32.h"
#include "support/win32/utf16.h"

namespace orvane::input::win32 {

using orvane::win32::ErrorText;
using orvane::win32::Widen;

namespace {

// A drive and a separator ("C:\\", "C:/") or a UNC or device path ("\\\\server\\share").
bool IsAbsolute(const std::wstring& dir) {
  auto sep = [](wchar_t c) { return c == L'\\' || c == L'/'; };
  if (dir.size() >= 3 && ((dir[0] >= L'A' && dir[0] <= L'Z') || (dir[0] >= L'a' && dir[0] <= L'z')) &&
      dir[1] == L':' && sep(dir[2])) {
    return true;
  }
  return dir.size() >= 3 && sep(dir[0]) && sep(dir[1]) && !sep(dir[2]);
}

}  // namespace

Result<std::wstring> FindOnPath(const std::string& program) {
  // Only the absolute folders of %PATH%: neither the current folder nor the program's own
  // is searched, so a file of that name dropped there is never started.
  DWORD n = GetEnvironmentVariableW(L"PATH", nullptr, 0);
  std::wstring path(n, L'\0');
  if (n > 0) path.resize(GetEnvironmentVariableW(L"PATH", path.data(), n));
  std::wstring name = Widen(program);
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t end = path.find(L';', start);
    if (end == std::wstring::npos) end = path.size();
    std::wstring dir = path.substr(start, end - start);
    if (dir.size() >= 2 && dir.front() == L'"' && dir.back() == L'"') dir = dir.substr(1, dir.size() - 2);
    if (IsAbsolute(dir)) {
      std::wstring candidate = dir + (dir.back() == L'\\' || dir.back() == L'/' ? L"" : L"\\") + name;
      DWORD attrs = GetFileAttributesW(candidate.c_str());
      if (attrs != INVALID_FILE_ATTRIBUTES && !(attrs & FILE_ATTRIBUTE_DIRECTORY)) return candidate;
    }
    start = end + 1;
  }
  return Error::Of("exec: \"" + program + "\": executable file not found in %PATH%");
}

std::optional<std::string> SystemProgramPath(const std::string& relative) {
  wchar_t system[MAX_PATH];
  UINT n = GetSystemDirectoryW(system, MAX_PATH);
  if (n == 0 || n >= MAX_PATH) return std::nullopt;
  return orvane::win32::Narrow(std::wstring_view(system, n)) + "\\" + relative;
}

Error Win32ProcessRunner::Run(const std::string& program, const std::vector<std::string>& args) {
  Result<std::wstring> exe = Widen(program);
  if (!IsAbsolute(*exe)) exe = FindOnPath(program);
  if (exe.Failed()) return exe.Error();
  std::wstring cmdline = Widen(WindowsCommandLine(program, args));
  STARTUPINFOW si{};
  si.cb = sizeof(si);
  PROCESS_INFORMATION pi{};
  if (!CreateProcessW(exe->c_str(), cmdline.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr, nullptr,
                      &si, &pi)) {
    return Error::Of("exec: \"" + program + "\": " + ErrorText(GetLastError()));
  }
  CloseHandle(pi.hThread);
  // A hung program is ended, so one stuck run cannot hold up every later one.
  if (WaitForSingleObject(pi.hProcess, timeoutMs_) == WAIT_TIMEOUT) {
    TerminateProcess(pi.hProcess, 1);
    WaitForSingleObject(pi.hProcess, 1000);
    CloseHandle(pi.hProcess);
    return Error::Of("no result within " + std::to_string(timeoutMs_) + " ms: ended");
  }
  DWORD code = 0;
  BOOL ok = GetExitCodeProcess(pi.hProcess, &code);
  CloseHandle(pi.hProcess);
  if (!ok) return Error::Of("wait: " + ErrorText(GetLastError()));
  if (code != 0) return Error::Of("exit status " + std::to_string(code));
  return {};
}

}  // namespace orvane::input::win32
