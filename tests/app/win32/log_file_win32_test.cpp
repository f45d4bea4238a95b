// The log file on Windows: written at its end, and deletable or renamable while open.
#include <windows.h>
#include <io.h>

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "app/logging.h"

namespace orvane::app {
namespace {

// Binary mode keeps line endings untranslated, so a stray carriage return would fail the
// comparison.
std::string Content(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST(Win32LogFile, AppendsAndCanBeRenamedOrDeletedWhileOpen) {
  char temp[MAX_PATH];
  GetTempPathA(MAX_PATH, temp);
  // The process id keeps concurrent runs off each other's file.
  const std::string path = std::string(temp) + "orvane-log-test-" + std::to_string(GetCurrentProcessId()) + ".log";
  { std::ofstream(path, std::ios::binary) << "old\n"; }
  int fd = OpenLogFile(path);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(_write(fd, "new\n", 4), 4);
  // Reads through a second handle while fd is still open; losing "old" would mean the open
  // truncated.
  EXPECT_EQ(Content(path), "old\nnew\n");
  // Windows refuses this unless the open handle shares delete access.
  EXPECT_TRUE(MoveFileExA(path.c_str(), (path + ".1").c_str(), MOVEFILE_REPLACE_EXISTING));
  EXPECT_TRUE(DeleteFileA((path + ".1").c_str()));
  _close(fd);
  // Matters only if the rename failed, since EXPECT carries on.
  DeleteFileA(path.c_str());
}

}  // namespace
}  // namespace orvane::app
