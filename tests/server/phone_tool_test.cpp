// The command-line phone against a real runtime (POSIX: runs the built tool with popen).
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "phone_commands.h"
#include "recording_controller.h"
#include "server/runtime.h"

namespace orvane::server {
namespace {

// `status` is what pclose returns, a wait status and not a plain exit code, so tests only compare
// it with 0. It stays -1 when popen fails.
struct ToolRun {
  std::string out;
  int status;
};
ToolRun RunTool(const std::string& args) {
  // The line goes through a shell, so a command containing spaces needs its own quotes in `args`.
  // Standard error is merged into `out`, which lets tests match error messages as well.
  std::string cmd = std::string(ORVANE_PHONE_PATH) + " " + args + " 2>&1";
  ToolRun r{"", -1};
  FILE* f = popen(cmd.c_str(), "r");
  if (!f) return r;
  char buf[4096];
  // Output is read to its end before pclose, so the tool can't block on a full pipe.
  for (size_t n; (n = fread(buf, 1, sizeof buf, f)) > 0;) r.out.append(buf, n);
  r.status = pclose(f);
  return r;
}

TEST(PhoneTool, SendsCommandsAndPrintsReplies) {
  auto ctrl = std::make_shared<testing::RecordingController>();
  // Declared before the runtime so that it outlives the callback that writes to it.
  std::vector<std::string> laserCalls;
  RuntimeOptions o;
  o.laser = [&](laser::Command command) {
    if (std::holds_alternative<laser::Show>(command)) laserCalls.push_back("Show");
    if (std::holds_alternative<laser::Move>(command)) laserCalls.push_back("Move");
  };
  // Port 0 lets the system choose a free port; ListeningPort gives the real one after Start.
  Runtime rt(0, ctrl, o);
  ASSERT_TRUE(rt.Start(Context::Background()).Ok());
  std::string target = "127.0.0.1:" + std::to_string(rt.ListeningPort());
  // The last command sends broken JSON to provoke the error reply, and the tool must still exit
  // with 0.
  ToolRun r = RunTool(target + " 'click left' 'key enter' 'shortcut ctrl+c' 'laser on' 'gyro 0.01 0' ping 'raw {'");
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_NE(r.out.find(R"("type":"welcome")"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find(R"("type":"pong")"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find(R"({"message":"invalid json: )"), std::string::npos) << r.out;
  EXPECT_EQ(ctrl->WaitFor(3), (std::vector<std::string>{"Click(left)", "KeyTap(enter)", "Shortcut(ctrl+c)"}));
  EXPECT_EQ(laserCalls, (std::vector<std::string>{"Show", "Move"}));

  // With the runtime stopped, the same address no longer accepts connections, which gives the
  // failure case.
  rt.Stop();
  ToolRun refused = RunTool(target + " ping");
  EXPECT_NE(refused.status, 0);
  EXPECT_NE(refused.out.find("orvane-phone: cannot connect to " + target), std::string::npos) << refused.out;
}

TEST(PhoneTool, CommandLines) {
  struct {
    const char* command;
    const char* line;  // empty: refused
  } cases[] = {
      {"move 10 -2.5", R"({"type":"move","x":10.0,"y":-2.5})"},
      {"click left double", R"({"type":"click","button":"left","action":"double"})"},
      {"click left 2", R"({"type":"click","button":"left","count":2})"},
      {"shortcut ctrl+shift+t", R"({"type":"shortcut","modifiers":["ctrl","shift"],"key":"t"})"},
      {"gyro calibrate", R"({"type":"gyro","action":"calibrate"})"},
      {"move 1", ""},
      {"shortcut c", ""},
      {"dance", ""},
  };
  for (const auto& c : cases) {
    auto line = phone::CommandLine(c.command);
    // An empty expected string marks a command that must be refused. The ASSERT comes before
    // `*line` so that a failed result is never dereferenced.
    if (*c.line) {
      ASSERT_TRUE(line.Ok()) << c.command;
      EXPECT_EQ(*line, c.line);
    } else {
      EXPECT_FALSE(line.Ok()) << c.command;
    }
  }
}

}  // namespace
}  // namespace orvane::server
