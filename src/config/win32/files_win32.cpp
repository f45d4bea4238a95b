#include <windows.h>

#include <atomic>
#include <string>

#include "config/files.h"
#include "config/win32/files_win32.h"
#include "support/system.h"
#include "support/win32/utf16.h"

namespace orvane::config {

namespace {

bool IsMissing(DWORD code) { return code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND; }

// "<what> <path>: <system text>". Missing files carry the portable "not found" code.
orvane::Error SystemError(const char* what, const std::string& path, DWORD code) {
  const std::error_code ec = IsMissing(code) ? std::make_error_code(std::errc::no_such_file_or_directory)
                                             : std::error_code(static_cast<int>(code), std::system_category());
  return orvane::Error::Of(std::string(what) + " " + path + ": " + win32::ErrorText(code), ec);
}

bool IsFolder(const std::wstring& path) {
  const DWORD attrs = GetFileAttributesW(path.c_str());
  return attrs != INVALID_FILE_ATTRIBUTES && (attrs & FILE_ATTRIBUTE_DIRECTORY);
}

// Closes a handle on every path out.
struct Handle {
  HANDLE h;
  ~Handle() {
    if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
  }
};

}  // namespace

orvane::Result<std::string> UserConfigFolder() {
  auto appData = sys::GetEnv("AppData");
  if (!appData || appData->empty()) return orvane::Error::Of("%AppData% is not defined");
  return *appData;
}

orvane::Error MakeFolders(const std::string& path) {
  const std::wstring wide = win32::Widen(path);
  if (IsFolder(wide)) return {};
  if (GetFileAttributesW(wide.c_str()) != INVALID_FILE_ATTRIBUTES)
    return SystemError("create folder", path, ERROR_DIRECTORY);  // a file is in the way
  const std::string parent = sys::DirName(path);
  if (parent != path && parent != "." && !parent.empty()) {
    if (orvane::Error err = MakeFolders(parent); err.Failed()) return err;
  }
  if (!CreateDirectoryW(wide.c_str(), nullptr)) {
    const DWORD code = GetLastError();
    if (code == ERROR_ALREADY_EXISTS && IsFolder(wide)) return {};
    return SystemError("create folder", path, code);
  }
  return {};
}

orvane::Result<std::string> ReadFileContent(const std::string& path) {
  Handle file{CreateFileW(win32::Widen(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                          nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr)};
  if (file.h == INVALID_HANDLE_VALUE) return SystemError("open", path, GetLastError());
  // Only a regular file of a bounded size is read: a device or pipe could block or never
  // end, and a huge file would be held whole in memory.
  BY_HANDLE_FILE_INFORMATION info{};
  if (GetFileType(file.h) != FILE_TYPE_DISK || !GetFileInformationByHandle(file.h, &info) ||
      (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
    return orvane::Error::Of("read " + path + ": not a regular file");
  }
  if (info.nFileSizeHigh != 0 || info.nFileSizeLow > kMaxFileBytes) {
    return orvane::Error::Of("read " + path + ": larger than 1 MiB");
  }
  std::string out;
  char buf[4096];
  for (;;) {
    DWORD n = 0;
    if (!ReadFile(file.h, buf, sizeof buf, &n, nullptr)) return SystemError("read", path, GetLastError());
    if (n == 0) break;
    out.append(buf, n);
    if (out.size() > kMaxFileBytes) return orvane::Error::Of("read " + path + ": larger than 1 MiB");
  }
  return out;
}

namespace {

// A name no other file has yet: the pid, a counter and the tick count.
std::string FreshTempName(const std::string& path) {
  static std::atomic<unsigned> counter{0};
  return path + "." + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(counter++) + "-" +
         std::to_string(GetTickCount64()) + ".tmp";
}

bool IsSharingFailure(DWORD code) {
  return code == ERROR_SHARING_VIOLATION || code == ERROR_LOCK_VIOLATION || code == ERROR_ACCESS_DENIED;
}

}  // namespace

DWORD RetryWhileShared(const std::function<DWORD()>& attempt, const std::function<void()>& wait) {
  for (int n = 1;; ++n) {
    const DWORD code = attempt();
    if (code == ERROR_SUCCESS || !IsSharingFailure(code) || n >= kRenameAttempts) return code;
    wait();
  }
}

orvane::Error ReplaceFileContent(const std::string& path, std::string_view data) {
  return ReplaceFileContent(path, data, [] { Sleep(kRenamePauseMs); });
}

orvane::Error ReplaceFileContent(const std::string& path, std::string_view data, const std::function<void()>& wait) {
  const std::wstring wide = win32::Widen(path);
  // An existing file that cannot be written (read-only, locked, a folder) stays as it is, as
  // it would with a write in place. The read-only attribute is checked by itself too: not
  // every file system refuses the handle for it (Wine running as root does not).
  if (const DWORD attrs = GetFileAttributesW(wide.c_str());
      attrs != INVALID_FILE_ATTRIBUTES && (attrs & FILE_ATTRIBUTE_READONLY)) {
    return SystemError("open", path, ERROR_ACCESS_DENIED);
  }
  // A scanner or indexer holding the file for a moment makes this open and the rename
  // below fail: each is tried again for about a second.
  const DWORD openCode = RetryWhileShared(
      [&]() -> DWORD {
        Handle existing{CreateFileW(wide.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr)};
        return existing.h == INVALID_HANDLE_VALUE ? GetLastError() : ERROR_SUCCESS;
      },
      wait);
  if (openCode != ERROR_SUCCESS && !IsMissing(openCode)) return SystemError("open", path, openCode);

  // The temporary file is created under a fresh name and never opened if something is
  // there already, so a planted file or link at that name is never written through.
  const std::string temp = FreshTempName(path);
  const std::wstring wideTemp = win32::Widen(temp);
  DWORD code = ERROR_SUCCESS;
  const char* what = "write";
  {
    Handle file{CreateFileW(wideTemp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                            FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr)};
    if (file.h == INVALID_HANDLE_VALUE) return SystemError("open", temp, GetLastError());
    while (!data.empty() && code == ERROR_SUCCESS) {
      DWORD n = 0;
      if (!WriteFile(file.h, data.data(), static_cast<DWORD>(data.size()), &n, nullptr)) {
        code = GetLastError();
      } else if (n == 0) {
        code = ERROR_WRITE_FAULT;
      } else {
        data.remove_prefix(n);
      }
    }
    if (code == ERROR_SUCCESS && !FlushFileBuffers(file.h)) code = GetLastError(), what = "sync";
  }
  if (code == ERROR_SUCCESS) {
    code = RetryWhileShared(
        [&]() -> DWORD {
          return MoveFileExW(wideTemp.c_str(), wide.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)
                     ? ERROR_SUCCESS
                     : GetLastError();
        },
        wait);
    if (code != ERROR_SUCCESS) what = "rename";
  }
  if (code != ERROR_SUCCESS) {
    DeleteFileW(wideTemp.c_str());
    return SystemError(what, what == std::string_view("rename") ? path : temp, code);
  }
  return {};
}

}  // namespace orvane::config
