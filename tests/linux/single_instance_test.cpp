#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

#include "app/linux/single_instance_linux.h"
#include "app/single_instance.h"
#include "support/system.h"

namespace orvane::app {
namespace {

namespace fs = std::filesystem;

// Runs `fn` in a child process and returns its exit status.
template <typename Fn>
int InChild(Fn fn) {
  pid_t pid = fork();
  if (pid == 0) _exit(fn());
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(SingleInstance, OneHolderPerSessionFolderReleasedWhenItsProcessEnds) {
  fs::path dir = fs::temp_directory_path() / ("orvane-run-" + std::to_string(getpid()));
  fs::create_directories(dir);
  sys::SetEnv("XDG_RUNTIME_DIR", dir.string());
  EXPECT_EQ(SingleInstanceLockPath(), (dir / "orvane.lock").string());

  int readFd[2], goFd[2];
  ASSERT_EQ(pipe(readFd), 0);
  ASSERT_EQ(pipe(goFd), 0);
  pid_t holder = fork();
  if (holder == 0) {
    char c = AcquireSingleInstance() ? 'y' : 'n';
    (void)!write(readFd[1], &c, 1);
    (void)!read(goFd[0], &c, 1);  // hold until told to end
    _exit(0);
  }
  char got = 0;
  ASSERT_EQ(read(readFd[0], &got, 1), 1);
  EXPECT_EQ(got, 'y');
  EXPECT_EQ(InChild([] { return AcquireSingleInstance() ? 1 : 0; }), 0) << "a second copy is refused";

  (void)!write(goFd[1], "x", 1);
  int status;
  waitpid(holder, &status, 0);
  EXPECT_EQ(InChild([] { return AcquireSingleInstance() ? 1 : 0; }), 1) << "free again after the holder ended";

  // Another session (another runtime folder) has a lock of its own.
  fs::path other = dir / "other";
  fs::create_directories(other);
  EXPECT_EQ(InChild([&] {
              sys::SetEnv("XDG_RUNTIME_DIR", other.string());
              return AcquireSingleInstance() ? 1 : 0;
            }),
            1);

  // Without a usable runtime folder: a folder of the user's own in the shared folder.
  const std::string privateFolder = "/tmp/orvane-" + std::to_string(getuid());
  for (const char* v : {"", "relative", "/no/such/folder"}) {
    sys::SetEnv("XDG_RUNTIME_DIR", v);
    EXPECT_EQ(SingleInstanceLockPath(), privateFolder + "/orvane.lock") << v;
  }
  // A link planted in its place is not followed.
  sys::SetEnv("XDG_RUNTIME_DIR", dir.string());
  fs::remove(dir / "orvane.lock");
  fs::create_symlink(dir / "target", dir / "orvane.lock");
  EXPECT_EQ(InChild([] { return AcquireSingleInstance() ? 1 : 0; }), 0);
  EXPECT_FALSE(fs::exists(dir / "target"));
  fs::remove_all(dir);
}

TEST(SingleInstance, WithoutARuntimeFolderOnlyAPrivateFolderOfTheUsersOwnIsUsed) {
  fs::path shared = fs::temp_directory_path() / ("orvane-shared-" + std::to_string(getpid()));
  fs::create_directories(shared);
  const fs::path folder = shared / ("orvane-" + std::to_string(getuid()));
  const auto acquire = [&] {
    return InChild([&] {
      sys::UnsetEnv("XDG_RUNTIME_DIR");
      return AcquireSingleInstanceUnder(shared.string()) ? 1 : 0;
    });
  };

  EXPECT_EQ(acquire(), 1);
  EXPECT_EQ(fs::status(folder).permissions(), fs::perms::owner_all) << "made closed to others";
  EXPECT_TRUE(fs::is_regular_file(folder / "orvane.lock"));

  // Planted by someone else: a link to another folder, a folder others may write to.
  fs::remove_all(folder);
  fs::create_directories(shared / "elsewhere");
  fs::create_directory_symlink(shared / "elsewhere", folder);
  EXPECT_EQ(acquire(), 0) << "a link is not used";
  EXPECT_TRUE(fs::is_empty(shared / "elsewhere"));
  fs::remove(folder);
  fs::create_directories(folder);
  fs::permissions(folder, fs::perms::all);
  EXPECT_EQ(acquire(), 0) << "an open folder is not used";
  EXPECT_FALSE(fs::exists(folder / "orvane.lock"));
  fs::remove_all(shared);
}

}  // namespace
}  // namespace orvane::app
