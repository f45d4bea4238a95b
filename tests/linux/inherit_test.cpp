// A child the program starts (the menu's folder opener) holds none of the program's sockets,
// eventfds or pipes: every one of them is closed on exec.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <thread>

#include "app/open_path.h"
#include "discovery/mdns.h"
#include "protocol/messages.h"
#include "recording_controller.h"
#include "server/runtime.h"
#include "support/system.h"

namespace orvane {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The open descriptors of a process: number to what it names ("socket:[123]", a path).
std::map<int, std::string> DescriptorsOf(const std::string& proc) {
  std::map<int, std::string> out;
  for (const auto& e : fs::directory_iterator(proc + "/fd")) {
    std::error_code ec;
    out[std::stoi(e.path().filename().string())] = fs::read_symlink(e.path(), ec).string();
  }
  return out;
}

TEST(Inherit, AChildStartedByTheProgramHoldsNoSocket) {
  // What the test process had before the program's parts opened anything (the test runner
  // may pass some on).
  const std::map<int, std::string> before = DescriptorsOf("/proc/self");

  char pattern[] = "/tmp/orvane-inherit-XXXXXX";
  ASSERT_NE(::mkdtemp(pattern), nullptr);
  const fs::path work = pattern;
  // A folder opener that says who it is and stays a while, holding what it was given.
  fs::create_directories(work / "bin");
  std::ofstream(work / "bin" / "xdg-open") << "#!/bin/sh\necho $$ >\"$1/pid.part\"\nmv \"$1/pid.part\" \"$1/pid\"\n"
                                              "exec sleep 10\n";
  fs::permissions(work / "bin" / "xdg-open", fs::perms::owner_all);
  const auto savedPath = sys::GetEnv("PATH");
  sys::SetEnv("PATH", (work / "bin").string() + ":" + savedPath.value_or("/usr/bin:/bin"));

  // The server listening with a phone connected, and its advertisement.
  auto ctrl = std::make_shared<server::testing::RecordingController>();
  server::Runtime rt(0, ctrl, {.laser = [](laser::Command) {}});
  ASSERT_TRUE(rt.Start(Context::Background()).Ok());
  auto [ctx, cancel] = Context::WithCancel(Context::Background());
  auto advertiser = discovery::Start(ctx, rt.ListeningPort());
  ASSERT_TRUE(advertiser.Ok()) << advertiser.Error().Text();
  // A phone of the test's own, kept from children itself.
  const int phone = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in to{.sin_family = AF_INET, .sin_port = htons(static_cast<uint16_t>(rt.ListeningPort())),
                 .sin_addr = {htonl(INADDR_LOOPBACK)}, .sin_zero = {}};
  ASSERT_EQ(::connect(phone, reinterpret_cast<sockaddr*>(&to), sizeof to), 0);
  const timeval limit{.tv_sec = 10, .tv_usec = 0};
  ::setsockopt(phone, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  const std::string hello =
      R"({"type":"hello","appCode":")" + std::string(protocol::AppCode()) + "\"}\n" + R"({"type":"ping"})" + "\n";
  ASSERT_EQ(::write(phone, hello.data(), hello.size()), static_cast<ssize_t>(hello.size()));
  std::string replies;
  char buf[512];
  for (ssize_t n; replies.find("pong") == std::string::npos && (n = ::read(phone, buf, sizeof buf)) > 0;)
    replies.append(buf, static_cast<size_t>(n));
  ASSERT_NE(replies.find("pong"), std::string::npos) << replies;

  app::OpenPath(work.string());
  pid_t child = 0;
  for (int i = 0; i < 500 && child == 0; ++i) {
    std::this_thread::sleep_for(10ms);
    std::ifstream(work / "pid") >> child;
  }
  ASSERT_NE(child, 0) << "the folder opener did not run";
  const std::string proc = "/proc/" + std::to_string(child);
  std::string command;
  for (int i = 0; i < 500 && command != "sleep"; ++i) {
    std::this_thread::sleep_for(10ms);
    std::ifstream(proc + "/comm") >> command;
  }
  ASSERT_EQ(command, "sleep");
  const std::map<int, std::string> held = DescriptorsOf(proc);
  ::kill(child, SIGTERM);
  for (const auto& [fd, what] : held) {
    auto it = before.find(fd);
    if (fd <= 2 || (it != before.end() && it->second == what)) continue;  // what the test was given
    // The sleep's own files (it may still be loading its locale).
    if (!what.starts_with("socket:") && !what.starts_with("pipe:") && !what.starts_with("anon_inode:")) continue;
    ADD_FAILURE() << "the child holds descriptor " << fd << ": " << what;
  }

  ::close(phone);
  discovery::Close(*advertiser);
  cancel();
  EXPECT_TRUE(rt.Stop().Ok());
  if (savedPath) sys::SetEnv("PATH", *savedPath);
  fs::remove_all(work);
}

}  // namespace
}  // namespace orvane
