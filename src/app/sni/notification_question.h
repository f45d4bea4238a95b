#pragma once
// The Linux question about a new phone: a desktop notification with "Allow" and "Deny"
// actions, where a notification server (org.freedesktop.Notifications) runs on the session
// bus. The notification closed without an action leaves the question to the tray menu. The
// bus is served by a GLib loop on a thread of its own.
#include <memory>
#include <string>

#include "app/services.h"

namespace orvane::app {

class NotificationQuestion final : public PhoneQuestion {
 public:
  // Null when the session bus cannot be reached.
  static std::unique_ptr<NotificationQuestion> Connect(const std::string& busAddress);
  ~NotificationQuestion() override;

  void Ask(const std::string& address, std::function<void(bool allow)> answer) override;
  void Withdraw(const std::string& address) override;

  struct State;

 private:
  explicit NotificationQuestion(std::shared_ptr<State> state);
  std::shared_ptr<State> s_;
};

}  // namespace orvane::app
