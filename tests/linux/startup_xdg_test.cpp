/*
 * Checks how a program path becomes a desktop entry and how that entry is written, replaced,
 * queried and removed as an autostart file. The first test works on strings alone; the others
 * share a fixture that gives each test an empty scratch folder and deletes it afterwards. Files
 * are read back from disk, so the checks cover what a desktop session would find there and not
 * just the returned results.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "startup/xdg/startup_xdg.h"
#include "support/system.h"

namespace orvane::startup {
namespace {

namespace fs = std::filesystem;

TEST(DesktopExec, QuotesAndEscapesThePath) {
  struct Case {
    std::string path, want;
  };
  // The two escaping passes multiply: the single backslash before "e" becomes two by quoting and
  // four by the file's escaping, while "$" gains one backslash that is then doubled. The percent
  // sign is doubled once, as the second pass touches only backslashes.
  const Case cases[] = {
      {"/usr/bin/orvane-tray", R"("/usr/bin/orvane-tray")"},
      {"/opt/my app/orvane-tray", R"("/opt/my app/orvane-tray")"},
      // Exec quoting first (\$ \` \" \\ and %%), then the file's own backslash escaping.
      {R"(/a$b`c"d\e%f)", R"("/a\\$b\\`c\\"d\\\\e%%f")"},
      {"/home/j\xC3\xB6rg/orvane", "\"/home/j\xC3\xB6rg/orvane\""},
  };
  for (const auto& c : cases) {
    auto got = DesktopExecValue(c.path);
    ASSERT_TRUE(got.Ok()) << c.path;
    EXPECT_EQ(*got, c.want) << c.path;
  }
  // Refused are an empty path, a relative one and control characters; a newline would end the Exec
  // line and let the rest be read as a further key.
  for (std::string bad : {"", "orvane-tray", "/a\nExec=/bin/evil", "/a\tb"}) {
    EXPECT_FALSE(DesktopExecValue(bad).Ok()) << bad;
  }
  // TryExec is a plain string: only the backslash is escaped.
  auto entry = DesktopEntry(R"(/opt/my app\x/orvane-tray)");
  ASSERT_TRUE(entry.Ok());
  EXPECT_NE(entry->find("TryExec=/opt/my app\\\\x/orvane-tray\n"), std::string::npos) << *entry;
}

class AutostartEntry : public ::testing::Test {
 protected:
  void SetUp() override {
    // Process id and test name keep tests running in parallel out of each other's folders.
    home = fs::temp_directory_path() /
           ("orvane-xdg-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(home);
    fs::create_directories(home);
  }
  void TearDown() override { fs::remove_all(home); }
  // A file that cannot be opened reads as an empty string.
  static std::string read(const fs::path& p) {
    std::ifstream in(p);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
  fs::path home;
};

TEST_F(AutostartEntry, EnableWritesTheEntryDisableRemovesItStatusFollows) {
  // The autostart folder does not exist yet, so Enable has to create it.
  XdgAutostart m((home / "autostart").string());
  fs::path entry = home / "autostart" / "orvane.desktop";
  EXPECT_FALSE(*m.Status());
  EXPECT_TRUE(m.Disable().Ok());  // nothing there counts as removed

  ASSERT_TRUE(m.Enable("/opt/orvane/orvane-tray").Ok());
  EXPECT_TRUE(*m.Status());
  EXPECT_EQ(read(entry),
            "[Desktop Entry]\n"
            "Type=Application\n"
            "Name=Orvane Server\n"
            "Comment=Lets a phone act as pointer, keyboard and laser pointer of this computer\n"
            "TryExec=/opt/orvane/orvane-tray\n"
            "Exec=\"/opt/orvane/orvane-tray\"\n"
            "Terminal=false\n"
            "X-GNOME-Autostart-enabled=true\n");

  ASSERT_TRUE(m.Enable("/usr/bin/orvane-tray").Ok());  // replaced whole
  EXPECT_NE(read(entry).find("Exec=\"/usr/bin/orvane-tray\"\n"), std::string::npos);
  EXPECT_EQ(read(entry).find("/opt/"), std::string::npos);
  EXPECT_EQ(std::distance(fs::directory_iterator(home / "autostart"), {}), 1) << "no temporary file left";

  EXPECT_FALSE(m.Enable("relative/orvane-tray").Ok());
  EXPECT_TRUE(*m.Status()) << "a refused path leaves the entry alone";

  ASSERT_TRUE(m.Disable().Ok());
  EXPECT_FALSE(*m.Status());
  EXPECT_FALSE(fs::exists(entry));
}

TEST_F(AutostartEntry, PlantedLinkAsTheTemporaryFileIsNotWrittenThrough) {
  fs::create_directories(home / "autostart");
  fs::path entry = home / "autostart" / "orvane.desktop";
  // The link dangles: opening it for plain writing would create "victim", so that file's absence
  // shows the link was not followed.
  fs::create_symlink(home / "victim", entry.string() + ".tmp");
  ASSERT_TRUE(XdgAutostart((home / "autostart").string()).Enable("/bin/true").Ok());
  EXPECT_FALSE(fs::exists(home / "victim"));
  EXPECT_NE(read(entry).find("Exec=\"/bin/true\""), std::string::npos);
}

TEST_F(AutostartEntry, TheDefaultFolderFollowsXdgConfigHomeThenHome) {
  auto saved = sys::GetEnv("XDG_CONFIG_HOME");
  auto savedHome = sys::GetEnv("HOME");
  sys::SetEnv("XDG_CONFIG_HOME", (home / "cfg").string());
  // EXPECT, not ASSERT, so a failure still reaches the lines that restore the process-wide
  // environment.
  EXPECT_TRUE(XdgAutostart().Enable("/bin/true").Ok());
  EXPECT_TRUE(fs::exists(home / "cfg" / "autostart" / "orvane.desktop"));

  sys::UnsetEnv("XDG_CONFIG_HOME");
  sys::SetEnv("HOME", home.string());
  EXPECT_TRUE(XdgAutostart().Enable("/bin/true").Ok());
  EXPECT_TRUE(fs::exists(home / ".config" / "autostart" / "orvane.desktop"));

  if (saved) sys::SetEnv("XDG_CONFIG_HOME", *saved); else sys::UnsetEnv("XDG_CONFIG_HOME");
  if (savedHome) sys::SetEnv("HOME", *savedHome); else sys::UnsetEnv("HOME");
}

}  // namespace
}  // namespace orvane::startup
