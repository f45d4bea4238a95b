// A child process started with inheritance on (as ShellExecute starts a folder browser)
// keeps none of the server's sockets: once the server stops, its port refuses
// connections while the child still runs.
#include <windows.h>

#include <gtest/gtest.h>

#include <asio/connect.hpp>
#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/read_until.hpp>
#include <asio/streambuf.hpp>
#include <chrono>
#include <cstdlib>

#include "recording_controller.h"
#include "server/runtime.h"

namespace orvane::server {
namespace {

// The child: this test program again, running only this test, which then waits.
TEST(ChildStandIn, WaitsWhenAskedTo) {
  if (std::getenv("ORVANE_CHILD_WAIT") != nullptr) Sleep(60000);
}

bool Connects(int64_t port) {
  asio::io_context io;
  asio::ip::tcp::socket s(io);
  std::error_code ec;
  s.connect({asio::ip::address_v4::loopback(), static_cast<unsigned short>(port)}, ec);
  return !ec;
}

TEST(Win32Inheritance, AChildThatInheritsHandlesHoldsNoSocket) {
  auto rt = std::make_unique<Runtime>(0, std::make_shared<testing::RecordingController>(),
                                     RuntimeOptions{.laser = [](laser::Command) {}});
  ASSERT_TRUE(rt->Start(Context::Background()).Ok());
  const int64_t port = rt->ListeningPort();
  asio::io_context io;
  asio::ip::tcp::socket phone(io);
  phone.connect({asio::ip::address_v4::loopback(), static_cast<unsigned short>(port)});
  asio::streambuf greeting;
  asio::read_until(phone, greeting, '\n');  // the connection is accepted

  wchar_t self[MAX_PATH];
  GetModuleFileNameW(nullptr, self, MAX_PATH);
  std::wstring cmd = L"\"" + std::wstring(self) + L"\" --gtest_filter=ChildStandIn.*";
  SetEnvironmentVariableA("ORVANE_CHILD_WAIT", "1");
  STARTUPINFOW si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  ASSERT_TRUE(CreateProcessW(nullptr, cmd.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &si, &pi));
  SetEnvironmentVariableA("ORVANE_CHILD_WAIT", nullptr);

  // A socket the child held would keep the stop (and the phone's end) waiting for the
  // child: the bound is far below its 60 s and far above a stop's usual time.
  const auto stopStart = std::chrono::steady_clock::now();
  ASSERT_TRUE(rt->Stop().Ok());
  rt.reset();
  EXPECT_LT(std::chrono::steady_clock::now() - stopStart, std::chrono::seconds(10));
  EXPECT_FALSE(Connects(port));
  // The phone's connection ends too: the child holds no copy of it.
  SOCKET s = phone.native_handle();
  int got = 1;
  while (got > 0) {  // lines still on their way are read past
    fd_set readable;
    FD_ZERO(&readable);
    FD_SET(s, &readable);
    timeval wait{5, 0};
    ASSERT_EQ(select(0, &readable, nullptr, nullptr, &wait), 1) << "the connection stayed open";
    char buf[256];
    got = recv(s, buf, sizeof buf, 0);
  }

  TerminateProcess(pi.hProcess, 0);
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
}

}  // namespace
}  // namespace orvane::server
