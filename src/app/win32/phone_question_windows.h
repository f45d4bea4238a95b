#pragma once
// The Windows question about a new phone: a small dialog per waiting address, titled
// "Orvane Server", with "&Allow" and "&Deny" (the default). Closing it, Escape and 60 s
// without an answer all mean Deny. Each dialog runs on a thread of its own.
#include <windows.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/services.h"

namespace orvane::app {

class Win32PhoneQuestion final : public PhoneQuestion {
 public:
  explicit Win32PhoneQuestion(std::chrono::milliseconds answerTime = std::chrono::seconds(60))
      : answerTime_(answerTime) {}
  // Closes the dialogs still open (their answers are dropped) and waits for their threads.
  ~Win32PhoneQuestion() override;

  void Ask(const std::string& address, std::function<void(bool allow)> answer) override;
  void Withdraw(const std::string& address) override;

 private:
  void Show(const std::string& address, const std::function<void(bool)>& answer);

  const std::chrono::milliseconds answerTime_;
  std::mutex mu_;
  bool closing_ = false;
  std::map<std::string, HWND> open_;
  // One thread per question; those whose dialog has ended are joined at the next Ask.
  struct Asking {
    std::thread thread;
    std::shared_ptr<std::atomic<bool>> ended;
  };
  std::vector<Asking> threads_;
};

}  // namespace orvane::app
