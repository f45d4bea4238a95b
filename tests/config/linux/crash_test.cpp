// A process killed while saving never leaves a settings file that fails to load.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <random>

#include "config_env.h"

namespace orvane::config {
namespace {

// Each round kills a child at a random moment in a loop of saves, and the file must then parse and
// equal one of the two values in full.
TEST(ConfigCrash, KilledWhileSavingLeavesOldOrNewValues) {
  EnvGuard env{"XDG_CONFIG_HOME"};
  char pattern[] = "/tmp/orvane-crash-XXXXXX";
  ASSERT_NE(::mkdtemp(pattern), nullptr);
  const std::filesystem::path root = pattern;
  sys::SetEnv("XDG_CONFIG_HOME", root.string());

  // The two differ in every field and in text length, so a mixture of both would match neither.
  const Settings a{false, true, 8765}, b{true, false, 1234567};
  ASSERT_TRUE(Save(a).Ok());
  std::mt19937 rng(std::random_device{}());
  constexpr int kKills = 50;
  for (int k = 0; k < kKills; ++k) {
    int progress[2];
    ASSERT_EQ(::pipe(progress), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      ::close(progress[0]);
      ::prctl(PR_SET_PDEATHSIG, SIGKILL);
      for (int i = 0; i < 100000; ++i) {
        // The first save of a child writes b, and then the values alternate.
        Save(i % 2 ? a : b);
        const char done = 1;
        if (::write(progress[1], &done, 1) != 1) break;
      }
      ::_exit(0);
    }
    ::close(progress[1]);
    // Let the child finish a few saves, then kill it somewhere inside the next one.
    const unsigned saves = rng() % 4;
    for (unsigned i = 0; i < saves; ++i) {
      char done;
      // Each byte stands for one finished save, so the kill comes after at least that many. A
      // result other than 1 means that the child is gone.
      if (::read(progress[0], &done, 1) != 1) break;
    }
    // volatile keeps the compiler from removing the empty countdown, which varies the point at
    // which the signal arrives.
    volatile unsigned spin = rng() % 400000;
    while (spin > 0) spin = spin - 1u;
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    ::close(progress[0]);

    auto loaded = Load();
    ASSERT_TRUE(loaded.Ok()) << "after kill " << k << ": " << loaded.Error().Text();
    EXPECT_TRUE(*loaded == a || *loaded == b) << "after kill " << k;
  }
  std::filesystem::remove_all(root);
}

}  // namespace
}  // namespace orvane::config
