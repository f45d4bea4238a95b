#include "support/session_end.h"

#include <mutex>

namespace orvane::sys {

namespace {
struct Handlers {
  std::mutex mu;
  std::function<void(const std::string&)> gone;
  std::function<void()> quitBegan;
};
Handlers& TheHandlers() {
  static Handlers* h = new Handlers();  // never destroyed: a layer may report during exit
  return *h;
}
}  // namespace

void SetSessionGoneHandler(std::function<void(const std::string& cause)> handler) {
  std::lock_guard lock(TheHandlers().mu);
  TheHandlers().gone = std::move(handler);
}

bool ReportSessionGone(const std::string& cause) {
  std::function<void(const std::string&)> gone;
  {
    std::lock_guard lock(TheHandlers().mu);
    gone = TheHandlers().gone;
  }
  if (!gone) return false;
  gone(cause);
  return true;
}

void SetQuitBeganHandler(std::function<void()> handler) {
  std::lock_guard lock(TheHandlers().mu);
  TheHandlers().quitBegan = std::move(handler);
}

void ReportQuitBegan() {
  std::function<void()> began;
  {
    std::lock_guard lock(TheHandlers().mu);
    began = TheHandlers().quitBegan;
  }
  if (began) began();
}

}  // namespace orvane::sys
