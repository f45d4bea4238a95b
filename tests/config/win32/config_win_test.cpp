// The settings file on Windows, under Wine: %AppData% of the prefix, the exact bytes on
// disk, MoveFileExW replacing an existing file, and the failures.
#include <gtest/gtest.h>
#include <windows.h>

#include "config/config.h"
#include "config/win32/files_win32.h"
#include "config_env.h"

namespace orvane::config {
namespace {

namespace fs = std::filesystem;

// Differs from the defaults in all three fields, so a save that had no effect cannot pass for this
// text.
const char* const kSaved = "{\n  \"startOnBoot\": true,\n  \"autoRun\": false,\n  \"port\": 80\n}";

// Works on the real AppData folder of the user and not on a temporary one, so it is the test that
// has to put the file back itself.
TEST(ConfigWindows, UsesTheUsersAppDataFolder) {
  const auto appData = sys::GetEnv("AppData");
  ASSERT_TRUE(appData && !appData->empty());
  auto path = ConfigPath();
  ASSERT_TRUE(path.Ok()) << path.Error().Text();
  EXPECT_EQ(*path, *appData + "\\orvane\\settings.json");

  // Other tests may run the program in this prefix: leave the file as it was found.
  const fs::path file = fs::u8path(*path);
  // Has to be read before the Save below. An empty optional means that there was no file, and the
  // end of the test then removes the new one instead of writing bytes back.
  const std::optional<std::string> before = ReadBytes(file);
  ASSERT_TRUE(Save({true, false, 80}).Ok());
  EXPECT_EQ(ReadBytes(file), kSaved);
  auto loaded = Load();
  ASSERT_TRUE(loaded.Ok()) << loaded.Error().Text();
  EXPECT_EQ(*loaded, (Settings{true, false, 80}));
  if (before) {
    WriteBytes(file, *before);
  } else {
    fs::remove(file);
  }
}

// Gives each test its own AppData below the temporary folder. The process id keeps parallel runs
// apart, and the remove_all in SetUp clears what an earlier process with the same id may have
// left.
class ConfigTempAppData : public testing::Test {
 protected:
  void SetUp() override {
    wchar_t temp[MAX_PATH];
    ASSERT_GT(GetTempPathW(MAX_PATH, temp), 0u);
    root_ = fs::path(temp) / ("orvane-config-" + std::to_string(GetCurrentProcessId()));
    fs::remove_all(root_);
    fs::create_directories(root_);
    // A folder that does not exist yet below the temporary one.
    sys::SetEnv("AppData", (root_ / "Roaming").string());
  }
  void TearDown() override { fs::remove_all(root_); }

  fs::path folder() const { return root_ / "Roaming" / "orvane"; }
  fs::path file() const { return folder() / "settings.json"; }

  // Captured before SetUp changes AppData and restored after TearDown.
  EnvGuard env_{"AppData"};
  fs::path root_;
};

TEST_F(ConfigTempAppData, MissingFileWrittenWithDefaultsThenReplaced) {
  auto loaded = Load();
  ASSERT_TRUE(loaded.Ok()) << loaded.Error().Text();
  EXPECT_EQ(*loaded, Settings{});
  EXPECT_EQ(ReadBytes(file()), kDefaultBytes);
  // Replacing an existing file.
  ASSERT_TRUE(Save({true, false, 80}).Ok());
  EXPECT_EQ(ReadBytes(file()), kSaved);
  EXPECT_FALSE(fs::exists(file().string() + ".tmp"));
  // A deleted file is created again.
  fs::remove(file());
  ASSERT_TRUE(Save({}).Ok());
  EXPECT_EQ(ReadBytes(file()), kDefaultBytes);
}

TEST_F(ConfigTempAppData, ReadOnlyFileIsLeftAlone) {
  ASSERT_TRUE(Save({}).Ok());
  ASSERT_TRUE(SetFileAttributesW(file().wstring().c_str(), FILE_ATTRIBUTE_READONLY));
  EXPECT_TRUE(Save({true, false, 80}).Failed());
  EXPECT_EQ(ReadBytes(file()), kDefaultBytes);
  // Windows refuses to delete a read-only file, so the attribute is cleared for the sake of
  // TearDown.
  SetFileAttributesW(file().wstring().c_str(), FILE_ATTRIBUTE_NORMAL);
}

TEST_F(ConfigTempAppData, FileInTheWayOfTheFolder) {
  fs::create_directories(folder().parent_path());
  WriteBytes(folder(), "not a folder");
  const orvane::Error err = Save({});
  ASSERT_TRUE(err.Failed());
  // rfind with position 0 tests for a prefix. The rest of the message is left open here, and the
  // following lines only require that ConfigPath and Load report the same text as Save.
  EXPECT_EQ(err.Text().rfind("create folder " + folder().string() + ": ", 0), 0u) << err.Text();
  EXPECT_EQ(ConfigPath().Error().Text(), err.Text());
  EXPECT_EQ(Load().Error().Text(), err.Text());
  EXPECT_EQ(ReadBytes(folder()), "not a folder");
}

// The file held open without delete sharing, as a scanner or indexer holds it: with
// write sharing only the rename is blocked, without it the open for writing too.
struct HeldOpen {
  HANDLE h;
  HeldOpen(const fs::path& p, DWORD share)
      : h(CreateFileW(p.wstring().c_str(), GENERIC_READ, share, nullptr, OPEN_EXISTING, 0, nullptr)) {}
  // The exchange leaves the invalid value behind, so the handle is closed once even when a test
  // lets go early and the destructor calls this again.
  void Close() {
    if (h != INVALID_HANDLE_VALUE) CloseHandle(std::exchange(h, INVALID_HANDLE_VALUE));
  }
  ~HeldOpen() { Close(); }
};

// Looks at the last extension only, so it finds a leftover whatever stands before .tmp.
bool NoTempFileBeside(const fs::path& folder) {
  for (const auto& e : fs::directory_iterator(folder)) {
    if (e.path().extension() == ".tmp") return false;
  }
  return true;
}

// The callback passed to ReplaceFileContent runs between attempts in place of a real delay, which
// lets the test release the file at a chosen moment. Closing at the third wait must make the next
// attempt succeed, so the count stops at 3.
TEST_F(ConfigTempAppData, SaveWaitsForAHolderToLetGoAndGivesUpAfterAboutASecond) {
  ASSERT_TRUE(Save({}).Ok());
  HeldOpen holder(file(), FILE_SHARE_READ | FILE_SHARE_WRITE);
  ASSERT_NE(holder.h, INVALID_HANDLE_VALUE);
  int waits = 0;
  auto letGoAtThird = [&] {
    if (++waits == 3) holder.Close();
  };
  const orvane::Error saved = ReplaceFileContent(file().string(), kSaved, letGoAtThird);
  ASSERT_TRUE(saved.Ok()) << saved.Text();
  EXPECT_EQ(waits, 3);
  EXPECT_EQ(ReadBytes(file()), kSaved);

  // Without write sharing, each open for writing fails, which is why the error starts with "open".
  // No wait follows the last attempt, hence one wait fewer than kRenameAttempts.
  HeldOpen forever(file(), FILE_SHARE_READ);
  waits = 0;
  const orvane::Error err = ReplaceFileContent(file().string(), "{}", [&] { ++waits; });
  EXPECT_EQ(err.Text().rfind("open " + file().string() + ": ", 0), 0u) << err.Text();
  EXPECT_EQ(waits, kRenameAttempts - 1);
  EXPECT_EQ(ReadBytes(file()), kSaved);
  EXPECT_TRUE(NoTempFileBeside(folder()));
}

// Save has to succeed although the name is taken, without using or removing the file that is
// there.
TEST_F(ConfigTempAppData, AFileAtTheOldTemporaryNameIsNeverWrittenThrough) {
  ASSERT_TRUE(Save({}).Ok());
  const fs::path planted = file().string() + ".tmp";
  WriteBytes(planted, "planted");
  ASSERT_TRUE(Save({true, false, 80}).Ok());
  EXPECT_EQ(ReadBytes(planted), "planted");
  EXPECT_EQ(ReadBytes(file()), kSaved);
}

TEST_F(ConfigTempAppData, LoadRefusesWhatIsNotASmallRegularFile) {
  fs::create_directories(folder());
  // One byte over the limit and nothing but spaces: the expected text is the size error, not a
  // parse error, so the size decides first.
  WriteBytes(file(), std::string(kMaxFileBytes + 1, ' '));
  EXPECT_EQ(Load().Error().Text(), "read " + file().string() + ": larger than 1 MiB");
  EXPECT_EQ(fs::file_size(file()), kMaxFileBytes + 1);  // never written through
  // Two bytes of JSON and kMaxFileBytes - 2 spaces land exactly on the limit.
  WriteBytes(file(), "{}" + std::string(kMaxFileBytes - 2, ' '));
  EXPECT_TRUE(Load().Ok());  // exactly the limit is read

  // The file must go first, since a folder cannot be created at a path that a file occupies.
  fs::remove(file());
  fs::create_directories(file());
  EXPECT_TRUE(Load().Failed());
  EXPECT_TRUE(fs::is_directory(file()));
}

// Unset and empty must give the same error from all three functions. Since the base folder is
// unknown, none of them may create anything.
TEST_F(ConfigTempAppData, AppDataUnsetOrEmpty) {
  for (bool unset : {true, false}) {
    if (unset) {
      sys::UnsetEnv("AppData");
    } else {
      sys::SetEnv("AppData", "");
    }
    EXPECT_EQ(ConfigPath().Error().Text(), "%AppData% is not defined");
    EXPECT_EQ(Load().Error().Text(), "%AppData% is not defined");
    EXPECT_EQ(Save({}).Text(), "%AppData% is not defined");
  }
  EXPECT_TRUE(fs::is_empty(root_)) << "nothing is created";
}

}  // namespace
}  // namespace orvane::config
