// Advertises the control server's service on a port until a line (or end of input) comes
// on standard input or the time limit passes, then closes the advertisement. The lines
// "network" and "resume" stand in for the system's notices instead: the interfaces changed,
// or the host woke from sleep.
// Usage: advertise [port] [seconds]    (defaults: 8765, 20)
// The end-to-end tests run it inside a private network namespace.
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <mutex>
#include <string>
#include <thread>

#include "discovery/mdns.h"
#include "discovery/responder.h"
#include "support/log.h"

int main(int argc, char** argv) {
  using namespace orvane;
  long long port = argc > 1 ? std::atoll(argv[1]) : 8765;
  int seconds = argc > 2 ? std::atoi(argv[2]) : 20;
  log::SetOutputs({log::StdoutOutput()});

  auto adv = discovery::Start(Context::Background(), port);
  if (adv.Failed()) {
    std::printf("start failed: %s\n", adv.Error().Text().c_str());
    std::fflush(stdout);
    return 1;
  }
  std::fflush(stdout);

  std::mutex mu;
  std::condition_variable cv;
  bool done = false;
  std::thread([&] {
    std::string line;
    while (std::getline(std::cin, line)) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      if (line == "network") {
        discovery::NetworkChanged();
      } else if (line == "resume") {
        discovery::ResumedFromSleep();
      } else {
        break;
      }
    }
    std::lock_guard lock(mu);
    done = true;
    cv.notify_all();
  }).detach();
  {
    std::unique_lock lock(mu);
    cv.wait_for(lock, std::chrono::seconds(seconds), [&] { return done; });
  }
  adv.Value()->Close();
  std::printf("closed\n");
  std::fflush(stdout);
  std::_Exit(0);  // the reader thread may still wait on standard input
}
