// The tray controller's small helpers: icon lookup, the port probe, the log file.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <asio.hpp>
#include <filesystem>
#include <fstream>
#include <random>
#include <vector>

#include "app/command_line.h"
#include "app/logging.h"
#include "app/port_probe.h"
#include "app/tray_icon.h"
#include "support/log.h"
#include "support/system.h"

namespace orvane::app {
namespace {

namespace fs = std::filesystem;

// Gives a test a fresh folder for as long as the object lives. Tests declare it before anything
// that uses the folder, so it is destroyed last.
class TempDir {
 public:
  TempDir() {
    // The random number keeps apart test processes that run at the same time, and the counter
    // keeps apart several folders made within one process.
    path_ = fs::temp_directory_path() / ("orvane-app-test-" + std::to_string(std::random_device{}()) + "-" +
                                         std::to_string(counter_++));
    fs::create_directories(path_);
  }
  // Each entry is removed once, deepest first, and what cannot go stays. Not remove_all:
  // the log file is never closed, and on Windows a file open with delete sharing stays
  // listed after its deletion until it is closed, which remove_all retries for ever.
  ~TempDir() {
    // The overloads that take an error code report failure through it instead of throwing, which
    // matters in a destructor.
    std::error_code ec;
    std::vector<fs::path> entries{path_};
    // The paths are gathered first and removed afterwards, so the iterator never walks a tree that
    // is changing. It lists a folder before its contents, so walking the vector backwards deletes
    // orvane/server.log before orvane, and the root last.
    for (fs::recursive_directory_iterator it(path_, ec), end; !ec && it != end; it.increment(ec)) {
      entries.push_back(it->path());
    }
    for (auto entry = entries.rbegin(); entry != entries.rend(); ++entry) fs::remove(*entry, ec);
  }
  const fs::path& path() const { return path_; }
  void Write(const fs::path& rel, const std::string& content) const {
    fs::create_directories((path_ / rel).parent_path());
    // Binary mode keeps the bytes as given, which the size checks rely on. Opening truncates, so
    // writing the same name again replaces the content, and the temporary stream is closed at the
    // end of the statement, before the test reads the file.
    std::ofstream(path_ / rel, std::ios::binary) << content;
  }

 private:
  fs::path path_;
  static inline int counter_ = 0;
};

TEST(TrayIcon, CandidatesInOrder) {
  using sys::JoinPath;
  std::string dir = sys::JoinPath("opt", "orvane");
  // The first two candidates hang on the executable's folder, the last two on the working folder.
  EXPECT_THAT(IconCandidates(JoinPath(dir, "orvane-tray")),
              ::testing::ElementsAre(JoinPath(dir, "app_icon.ico"), JoinPath(JoinPath(dir, "resources"), "app_icon.ico"),
                                     JoinPath("..", JoinPath("windows", JoinPath("runner", JoinPath("resources", "app_icon.ico")))),
                                     JoinPath("windows", JoinPath("runner", JoinPath("resources", "app_icon.ico")))));
  // An unknown executable path leaves the working folder.
  EXPECT_EQ(IconCandidates("")[0], JoinPath(".", "app_icon.ico"));
}

TEST(TrayIcon, FirstReadableCandidateWins) {
  // The last two candidates are relative to the working folder, so the step that finds nothing
  // needs a run from a folder where neither of them exists.
  TempDir dir;
  std::string exe = (dir.path() / "bin" / "orvane-tray").string();
  auto candidates = IconCandidates(exe);

  auto none = LoadTrayIconFrom(candidates);
  ASSERT_FALSE(none.Ok());
  EXPECT_EQ(none.Error().Text(), "checked 4 icon paths");

  dir.Write("bin/resources/app_icon.ico", "from resources");
  EXPECT_EQ(*LoadTrayIconFrom(candidates), "from resources");
  // The length is given because a plain literal would end at the zero byte: 6 letters, the zero
  // and 3 letters make 10.
  dir.Write("bin/app_icon.ico", std::string("beside\0exe", 10));  // read whole, not inspected
  EXPECT_EQ(*LoadTrayIconFrom(candidates), std::string("beside\0exe", 10));
}

TEST(TrayIcon, WorkingFolderCandidates) {
  TempDir dir;
  dir.Write("windows/runner/resources/app_icon.ico", "cwd");
  fs::path old = fs::current_path();
  fs::current_path(dir.path());
  auto icon = LoadTrayIconFrom(IconCandidates("/nonexistent/orvane-tray"));
  // The working folder belongs to the whole process. It is put back before the assertions, since
  // ASSERT_TRUE leaves the test when it fails, and before the destructor removes the folder.
  fs::current_path(old);
  ASSERT_TRUE(icon.Ok());
  EXPECT_EQ(*icon, "cwd");
}

TEST(PortProbe, AnswersOnlyWhileSomethingListens) {
  asio::io_context io;
  // Port 0 lets the system pick a free port, which is then read back. The acceptor listens as soon
  // as it is constructed.
  asio::ip::tcp::acceptor acceptor(io, {asio::ip::address_v4::loopback(), 0});
  int64_t port = acceptor.local_endpoint().port();
  EXPECT_TRUE(IsPortOpen(port));
  acceptor.close();
  EXPECT_FALSE(IsPortOpen(port));
  // Cut down to 16 bits, 65536 would become 0, and -1 and INT64_MAX would both become 65535, so
  // these values catch a range check made too late.
  for (int64_t bad : {int64_t{0}, int64_t{-1}, int64_t{65536}, INT64_MAX}) EXPECT_FALSE(IsPortOpen(bad)) << bad;
}

class PathStore final : public SettingsStore {
 public:
  Result<Settings> Load() override { return Settings{}; }
  Error Save(const Settings&) override { return {}; }
  Result<std::string> ConfigPath() override { return path; }
  // Starts as an error, so a test that sets no path gets the case without a settings folder.
  Result<std::string> path = Error::Of("%AppData% is not defined");
};

TEST(Logging, AppendsToServerLogBesideTheSettings) {
  TempDir dir;
  PathStore store;
  store.path = (dir.path() / "orvane" / "settings.json").string();
  fs::create_directories(dir.path() / "orvane");
  std::string logPath = (dir.path() / "orvane" / "server.log").string();
  dir.Write("orvane/server.log", "earlier run\n");

  SetupLogging(store);
  log::Printf("client connected: %s", "127.0.0.1:5000");
  SetupLogging(store);  // a second run appends again
  // Sends later lines to stderr, so that tests after this one do not write into the temporary
  // file.
  log::SetOutputs({log::StderrOutput()});

  EXPECT_EQ(sys::GetEnv("ORVANE_LOG_FILE"), logPath);
  std::ifstream in(logPath);
  std::vector<std::string> lines;
  // Drops the 20 characters the logger puts before each message. "earlier run" has only 11 and is
  // kept whole.
  for (std::string l; std::getline(in, l);) lines.push_back(l.size() >= 20 ? l.substr(20) : l);
  const std::string version = std::string("orvane-tray ") + ProgramVersion() + " starting";
  EXPECT_THAT(lines, ::testing::ElementsAre("earlier run", "logging to " + logPath, version,
                                            "client connected: 127.0.0.1:5000", "logging to " + logPath, version));
#ifndef _WIN32
  // This is mode 0644; the mask limits the comparison to the nine permission bits.
  EXPECT_EQ(fs::status(logPath).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read);
#endif
}

TEST(Logging, LargeLogIsSetAsideReplacingAnOlderOne) {
  TempDir dir;
  std::string logPath = (dir.path() / "server.log").string();
  dir.Write("server.log.1", "oldest\n");
  dir.Write("server.log", "0123456789");
  // The file holds exactly 10 bytes, and only a size above the limit moves it. The 11 bytes
  // written next do.
  RotateLogFile(logPath, 10);  // not past the limit
  EXPECT_TRUE(fs::exists(logPath));
  dir.Write("server.log", "0123456789A");
  RotateLogFile(logPath, 10);
  EXPECT_FALSE(fs::exists(logPath));
  // 11 bytes show that the new log replaced the older one, which had 7.
  EXPECT_EQ(fs::file_size(logPath + ".1"), 11u);
  RotateLogFile(logPath, 10);  // missing: nothing
}

// Past the limit while running, the log is set aside once (replacing an older one) and the
// lines go on in a fresh file: none is lost, none is split.
TEST(Logging, LogIsSetAsideWhileRunning) {
  TempDir dir;
  PathStore store;
  store.path = (dir.path() / "orvane" / "settings.json").string();
  dir.Write("orvane/server.log.1", "oldest\n");
  const std::string logPath = (dir.path() / "orvane" / "server.log").string();

  SetupLogging(store, 1000);
  // With prefix and line end a line takes about 57 bytes, so 30 lines make about 1700: enough to
  // pass 1000 once, too few to fill the fresh file as well.
  for (int i = 0; i < 30; ++i) log::Printf("client connected: 192.168.1.%d:50000", i);
  log::SetOutputs({log::StderrOutput()});

  const auto read = [](const std::string& path) {
    std::ifstream in(path);
    std::vector<std::string> lines;
    for (std::string l; std::getline(in, l);) lines.push_back(l.size() >= 20 ? l.substr(20) : l);
    return lines;
  };
  std::vector<std::string> lines = read(logPath + ".1");
  // The write that crosses the limit still lands in the old file, which therefore ends at most
  // about one line above 1000.
  EXPECT_GT(fs::file_size(logPath + ".1"), 1000u);
  EXPECT_LT(fs::file_size(logPath + ".1"), 1100u) << "set aside at the first write past the limit";
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.front(), "logging to " + logPath);
  const std::vector<std::string> fresh = read(logPath);
  EXPECT_FALSE(fresh.empty());
  // Old file first, then the fresh one, gives the order of writing. The two setup lines come
  // first, so client i is at index i + 2.
  lines.insert(lines.end(), fresh.begin(), fresh.end());
  ASSERT_EQ(lines.size(), 32u);  // after "logging to", the version
  for (int i = 0; i < 30; ++i) EXPECT_EQ(lines[i + 2], "client connected: 192.168.1." + std::to_string(i) + ":50000");
}

TEST(Logging, WithoutASettingsFolderTheLoggerStaysAsItWas) {
  // SetupLogging sets this variable for the whole process, and an earlier test may have left it
  // set.
  sys::UnsetEnv("ORVANE_LOG_FILE");
  log::Capture capture;
  PathStore store;  // ConfigPath fails
  SetupLogging(store);
  store.path = std::string("/nonexistent-dir/orvane/settings.json");  // the file cannot be opened
  SetupLogging(store);
  EXPECT_THAT(capture.Messages(), ::testing::IsEmpty());
  EXPECT_FALSE(sys::GetEnv("ORVANE_LOG_FILE").has_value());
}

}  // namespace
}  // namespace orvane::app
