/*
 * Exercises loading, saving and locating the settings file against a real folder tree under /tmp.
 * The Config fixture points XDG_CONFIG_HOME into a fresh folder before each test, so Load, Save
 * and ConfigPath work on paths that the test can plant, damage or inspect directly. Results are
 * judged by exact bytes, permission bits and error texts, so a change of wording or layout in the
 * configuration code shows up here. A parameter table covers the parsing rules, and a forked child
 * covers inputs on which a read could hang.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>

#include "config/config.h"
#include "config/files.h"
#include "config_env.h"

namespace orvane::config {
namespace {

namespace fs = std::filesystem;

// The folder named by XDG_CONFIG_HOME is deliberately absent at the start, so a test that plants a
// file by hand has to create folder() first. The umask is fixed at 022 because the permission
// checks would otherwise depend on the shell that started the test.
class Config : public testing::Test {
 protected:
  void SetUp() override {
    ::umask(022);
    // mkdtemp replaces the X characters in place, so this has to be a writable array and not a
    // pointer to a literal.
    char pattern[] = "/tmp/orvane-config-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    root_ = pattern;
    // A configuration folder that does not exist yet: the settings folder and the one
    // above it are both created.
    sys::SetEnv("XDG_CONFIG_HOME", (root_ / "cfg").string());
  }
  void TearDown() override { fs::remove_all(root_); }

  fs::path folder() const { return root_ / "cfg" / "orvane"; }
  fs::path file() const { return folder() / "settings.json"; }

  // Built together with the fixture, before SetUp runs, so it captures the original values. Its
  // destructor runs after TearDown and puts them back. HOME is listed because some tests change it
  // as well.
  EnvGuard env_{"XDG_CONFIG_HOME", "HOME"};
  fs::path root_;
};

// Masking with 07777 drops the file type bits, so a regular file with st_mode 0100644 gives 0644.
// A path that cannot be examined gives 0, which matches none of the modes expected below. stat
// follows links, so a link reports the mode of its target.
mode_t ModeOf(const fs::path& p) {
  struct stat st;
  return ::stat(p.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

TEST_F(Config, MissingFileIsWrittenWithDefaults) {
  auto loaded = Load();
  ASSERT_TRUE(loaded.Ok()) << loaded.Error().Text();
  EXPECT_EQ(*loaded, Settings{});
  EXPECT_EQ(ReadBytes(file()), kDefaultBytes);
  // Pins the length of the constant itself: 2 bytes for the brace line, 24 for startOnBoot, 19 for
  // autoRun, 15 for port and 1 for the closing brace, without a final newline.
  EXPECT_EQ(std::string(kDefaultBytes).size(), 61u);
  EXPECT_EQ(ModeOf(file()), 0644u);
  EXPECT_EQ(ModeOf(folder()), 0755u);
  EXPECT_EQ(ModeOf(root_ / "cfg"), 0755u);
  auto path = ConfigPath();
  ASSERT_TRUE(path.Ok());
  EXPECT_EQ(*path, file().string());
  EXPECT_EQ(fs::directory_iterator(folder())->path(), file()) << "nothing but the settings file";
}

// The doubled separator, the dot and the trailing slash must vanish from the result, since callers
// compare and print the path as text.
TEST_F(Config, PathIsCleaned) {
  sys::SetEnv("XDG_CONFIG_HOME", root_.string() + "//cfg/./");
  auto path = ConfigPath();
  ASSERT_TRUE(path.Ok()) << path.Error().Text();
  EXPECT_EQ(*path, file().string());
}

// One input text with its outcome. When error is set, want is not looked at, which is why the
// failing rows leave it as {}.
struct LoadCase {
  const char* name;
  std::string content;
  Settings want;
  std::string error;  // when not empty, Load fails with exactly this
};

class LoadCases : public Config, public testing::WithParamInterface<LoadCase> {};

// The bytes are compared after failures too, so a file that cannot be parsed has to survive Load
// unchanged for the user to repair.
TEST_P(LoadCases, ReadsAndLeavesTheFile) {
  fs::create_directories(folder());
  WriteBytes(file(), GetParam().content);
  auto loaded = Load();
  if (GetParam().error.empty()) {
    ASSERT_TRUE(loaded.Ok()) << loaded.Error().Text();
    EXPECT_EQ(*loaded, GetParam().want);
  } else {
    ASSERT_FALSE(loaded.Ok());
    EXPECT_EQ(loaded.Error().Text(), GetParam().error);
  }
  EXPECT_EQ(ReadBytes(file()), GetParam().content) << "Load never rewrites an existing file";
}

constexpr Settings kDefaults;

// Each row pins one parsing rule. A port of 0 counts as absent and yields the default 8765, while
// 70000 and -5 are kept, so Load does no range check. A null after a value differs by type:
// startOnBoot goes back to its default, but port keeps the earlier 80. Keys match in any letter
// case and the last one wins, so "port": 1 followed by "PORT": 2 gives 2. Offsets in errors count
// bytes from 0, which puts the stray x after {"port": 1} and a space at 12.
INSTANTIATE_TEST_SUITE_P(
    Files, LoadCases,
    testing::Values(
        LoadCase{"empty_object", "{}", kDefaults},
        LoadCase{"only_autorun_false", R"({"autoRun": false})", {.AutoRun = false}},
        LoadCase{"all_three", "{\n  \"startOnBoot\": true,\n  \"autoRun\": false,\n  \"port\": 80\n}",
                 {true, false, 80}},
        LoadCase{"port_zero_is_absent", R"({"port": 0})", kDefaults},
        LoadCase{"port_above_range_kept", R"({"port": 70000})", {.Port = 70000}},
        LoadCase{"negative_port_kept", R"({"port": -5})", {.Port = -5}},
        LoadCase{"port_int64_max", R"({"port": 9223372036854775807})", {.Port = INT64_MAX}},
        LoadCase{"port_fraction", R"({"port": 8765.0})", {}, R"(number for key "port", expected a 64-bit integer)"},
        LoadCase{"port_string", R"({"port": "8765"})", {}, R"(string for key "port", expected a 64-bit integer)"},
        LoadCase{"port_beyond_int64", R"({"port": 9223372036854775808})", {},
                 R"(number for key "port", expected a 64-bit integer)"},
        LoadCase{"nulls_are_absent", R"({"startOnBoot": null, "autoRun": null, "port": null})", kDefaults},
        LoadCase{"null_after_value_switch", R"({"startOnBoot": true, "startOnBoot": null})", kDefaults},
        LoadCase{"null_after_value_port", R"({"port": 80, "port": null})", {.Port = 80}},
        LoadCase{"letter_case", R"({"StartOnBoot": true, "AUTORUN": false, "Port": 81})", {true, false, 81}},
        LoadCase{"last_key_wins", R"({"port": 1, "PORT": 2, "autoRun": false, "autorun": true})", {.Port = 2}},
        LoadCase{"extra_keys_ignored", R"({"theme": {"dark": [1, 2]}, "port": 82})", {.Port = 82}},
        LoadCase{"whitespace_around", " \r\n\t{\"port\": 83} \n", {.Port = 83}},
        LoadCase{"top_level_null", "null", kDefaults},
        LoadCase{"empty_file", "", {}, "unexpected end of input, expected a value"},
        LoadCase{"byte_order_mark", "\xef\xbb\xbf{}", {}, "unexpected byte 0xef at offset 0, expected a value"},
        LoadCase{"trailing_text", R"({"port": 1} x)", {}, "unexpected 'x' at offset 12, expected nothing after the value"},
        LoadCase{"top_level_array", "[]", {}, "array at the top level, expected an object"},
        LoadCase{"switch_number", R"({"autoRun": 1})", {}, R"(number for key "autoRun", expected true or false)"},
        LoadCase{"switch_string", R"({"startOnBoot": "true"})", {},
                 R"(string for key "startOnBoot", expected true or false)"},
        LoadCase{"truncated", R"({"port": 1)", {}, "unexpected end of input, expected ',' or '}'"}),
    [](const auto& info) { return std::string(info.param.name); });

// Three saves over the same file show that the old content is replaced as a whole: a shorter text
// leaves no tail of a longer one, and a negative port is written as given.
TEST_F(Config, SaveWritesTheExactForm) {
  ASSERT_TRUE(Save({true, false, 80}).Ok());
  EXPECT_EQ(ReadBytes(file()), "{\n  \"startOnBoot\": true,\n  \"autoRun\": false,\n  \"port\": 80\n}");
  ASSERT_TRUE(Save({false, true, -1}).Ok());
  EXPECT_EQ(ReadBytes(file()), "{\n  \"startOnBoot\": false,\n  \"autoRun\": true,\n  \"port\": -1\n}");
  ASSERT_TRUE(Save({}).Ok());
  EXPECT_EQ(ReadBytes(file()), kDefaultBytes);
  EXPECT_EQ(ModeOf(file()), 0644u);
  EXPECT_EQ(std::distance(fs::directory_iterator(folder()), {}), 1) << "no temporary file left";
}

// Settings has no place for unknown keys, so "theme" survives only as long as nothing is saved.
// The port read from the same file is carried over.
TEST_F(Config, ExtraKeyKeptByLoadAndDroppedBySave) {
  fs::create_directories(folder());
  const std::string content = R"({"port": 90, "theme": "dark"})";
  WriteBytes(file(), content);
  auto loaded = Load();
  ASSERT_TRUE(loaded.Ok());
  EXPECT_EQ(ReadBytes(file()), content);
  ASSERT_TRUE(Save(*loaded).Ok());
  EXPECT_EQ(ReadBytes(file()), "{\n  \"startOnBoot\": false,\n  \"autoRun\": true,\n  \"port\": 90\n}");
}

// Save must not depend on the old content being readable, or a damaged file could never be
// repaired from the program.
TEST_F(Config, DamagedFileIsReplacedByTheNextSave) {
  fs::create_directories(folder());
  WriteBytes(file(), "{\"port\": ");
  EXPECT_FALSE(Load().Ok());
  ASSERT_TRUE(Save({.Port = 91}).Ok());
  auto loaded = Load();
  ASSERT_TRUE(loaded.Ok());
  EXPECT_EQ(loaded->Port, 91);
}

TEST_F(Config, DeletedFileIsCreatedAgain) {
  ASSERT_TRUE(Save({.StartOnBoot = true}).Ok());
  fs::remove(file());
  ASSERT_TRUE(Save({.StartOnBoot = true, .Port = 92}).Ok());
  EXPECT_EQ(ReadBytes(file()), "{\n  \"startOnBoot\": true,\n  \"autoRun\": true,\n  \"port\": 92\n}");
}

// 0600 differs from the 0644 that a new file gets, so a save that replaced the file without
// carrying the mode over would be caught here.
TEST_F(Config, ExistingFileKeepsItsPermissionBits) {
  ASSERT_TRUE(Save({}).Ok());
  fs::permissions(file(), fs::perms::owner_read | fs::perms::owner_write);
  ASSERT_TRUE(Save({.Port = 93}).Ok());
  EXPECT_EQ(ModeOf(file()), 0600u);
  // The number starts at byte 55: 45 bytes for the first three lines, then 10 for two spaces, the
  // quoted key, the colon and a space. This holds only while both switches have their defaults.
  EXPECT_EQ(ReadBytes(file())->find("93"), 55u);
}

// A rename needs write permission on the folder only, so it alone would replace a read-only file.
// The expected error shows that the file's own permission bits have to be respected too.
TEST_F(Config, UnwritableFileIsLeftAlone) {
  if (::geteuid() == 0) GTEST_SKIP() << "root writes read-only files";
  ASSERT_TRUE(Save({}).Ok());
  fs::permissions(file(), fs::perms::owner_read);
  orvane::Error err = Save({.Port = 94});
  EXPECT_EQ(err.Text(), "open " + file().string() + ": permission denied");
  EXPECT_EQ(ReadBytes(file()), kDefaultBytes);
}

TEST_F(Config, FolderAtTheFilePathFailsToLoad) {
  fs::create_directories(file());
  auto loaded = Load();
  ASSERT_FALSE(loaded.Ok());
  EXPECT_EQ(loaded.Error().Text(), "read " + file().string() + ": is a directory");
  EXPECT_TRUE(fs::is_directory(file()));
  EXPECT_TRUE(Save({}).Failed());
}

// A plain file sits where the orvane folder belongs. ConfigPath fails with the same text as Load
// and Save, so it too attempts to create the folder and is more than a lookup.
TEST_F(Config, FileInTheWayOfTheFolder) {
  fs::create_directories(root_ / "cfg");
  WriteBytes(folder(), "not a folder");
  const std::string want = "create folder " + folder().string() + ": not a directory";
  EXPECT_EQ(ConfigPath().Error().Text(), want);
  EXPECT_EQ(Load().Error().Text(), want);
  EXPECT_EQ(Save({}).Text(), want);
  EXPECT_EQ(ReadBytes(folder()), "not a folder");
}

// An empty HOME counts as undefined, just like a missing one. The root stays empty because SetUp
// only names the cfg folder and does not create it.
TEST_F(Config, NoConfigurationFolder) {
  sys::UnsetEnv("XDG_CONFIG_HOME");
  sys::SetEnv("HOME", "");
  const std::string want = "$XDG_CONFIG_HOME and $HOME are not defined";
  EXPECT_EQ(ConfigPath().Error().Text(), want);
  EXPECT_EQ(Load().Error().Text(), want);
  EXPECT_EQ(Save({}).Text(), want);
  EXPECT_TRUE(fs::is_empty(root_)) << "nothing is created";
}

// A relative XDG_CONFIG_HOME is skipped, not resolved against the working directory, and the
// search goes on to .config below HOME.
TEST_F(Config, HomeWhenNoXdgFolder) {
  sys::SetEnv("XDG_CONFIG_HOME", "relative/ignored");
  sys::SetEnv("HOME", root_.string());
  auto path = ConfigPath();
  ASSERT_TRUE(path.Ok());
  EXPECT_EQ(*path, (root_ / ".config" / "orvane" / "settings.json").string());
}

// Runs Load in a child process that an alarm ends after 5 s; the child's exit status is 0
// when Load failed with `want`, 1 when it failed otherwise or succeeded.
int LoadFailsWithin5s(const std::string& want) {
  // The alarm then ends only the child, and the test process lives on to report the failure.
  const pid_t child = ::fork();
  if (child == 0) {
    ::alarm(5);
    auto loaded = Load();
    ::_exit(loaded.Failed() && loaded.Error().Text() == want ? 0 : 1);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  // A child ended by a signal maps to 128 plus the signal number, as shells do it: SIGALRM is 14,
  // which gives 142 and cannot be mistaken for exit status 0 or 1.
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

TEST_F(Config, OnlyARegularFileOfAtMost1MiBIsRead) {
  struct Case {
    const char* name;
    std::function<void(const fs::path&)> plant;
    std::string error;  // after the path
  };
  // Opening a FIFO for reading normally blocks until a writer comes, and /dev/zero never ends, so
  // both could hang a careless reader. The last entry is valid JSON of kMaxFileBytes + 3 bytes, so
  // only its size can be the reason for refusing it.
  const Case cases[] = {
      {"fifo", [](const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0644), 0); }, ": not a regular file"},
      {"link to an endless device", [](const fs::path& p) { fs::create_symlink("/dev/zero", p); },
       ": not a regular file"},
      {"over 1 MiB", [](const fs::path& p) { WriteBytes(p, " " + std::string(kMaxFileBytes, ' ') + "{}"); },
       ": larger than 1 MiB"},
  };
  fs::create_directories(folder());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(file());
    c.plant(file());
    // symlink_status does not follow links, so the device case checks that the link itself is
    // still there.
    const fs::file_status before = fs::symlink_status(file());
    EXPECT_EQ(LoadFailsWithin5s("read " + file().string() + c.error), 0) << "(142: an alarm ended a hung Load)";
    EXPECT_EQ(fs::symlink_status(file()).type(), before.type()) << "left as it was";
  }
  // A save does not write into a FIFO or replace it.
  fs::remove(file());
  // This Save runs in the test process with no alarm around it, so an open that waited for a
  // reader of the FIFO would hang the test.
  ASSERT_EQ(::mkfifo(file().c_str(), 0644), 0);
  EXPECT_EQ(Save({}).Text(), "open " + file().string() + ": not a regular file");
  EXPECT_TRUE(fs::is_fifo(file()));
}

// The planted link dangles, so opening the temporary name in the ordinary way would create victim
// through it. Save has to succeed even though that name is taken.
TEST_F(Config, PlantedLinkAsTheTemporaryFileIsNotWrittenThrough) {
  fs::create_directories(folder());
  const fs::path victim = root_ / "victim";
  fs::create_symlink(victim, file().string() + ".tmp");
  ASSERT_TRUE(Save({.Port = 95}).Ok());
  EXPECT_FALSE(fs::exists(victim)) << "nothing created through the link";
  EXPECT_EQ(ReadBytes(file())->find("95"), 55u);
  EXPECT_TRUE(fs::is_symlink(file().string() + ".tmp")) << "the planted link is left alone";
}

// The relative target is resolved from the folder that holds the link, so ../../ leads from
// cfg/orvane up to the root. Renaming a new file over the link would destroy it, so the
// replacement has to happen at the target, and no temporary file may stay there either.
TEST_F(Config, SettingsFileThatIsALinkStaysALink) {
  fs::create_directories(folder());
  fs::create_directories(root_ / "dotfiles");
  const fs::path target = root_ / "dotfiles" / "orvane.json";
  // Relative, and first to a file that does not exist yet.
  fs::create_symlink("../../dotfiles/orvane.json", file());
  ASSERT_TRUE(Load().Ok());
  ASSERT_TRUE(Save({.Port = 96}).Ok());
  EXPECT_TRUE(fs::is_symlink(file()));
  EXPECT_EQ(ReadBytes(target)->find("96"), 55u);
  EXPECT_EQ(Load()->Port, 96);
  EXPECT_EQ(std::distance(fs::directory_iterator(root_ / "dotfiles"), {}), 1) << "no temporary file left";
}

}  // namespace
}  // namespace orvane::config
