// The overlay thread sleeps until a command is queued (an event the senders set) or a
// message for its window arrives, so an idle overlay is never woken, while painting and
// display changes are still served at once.
#include <windows.h>

#include "laser/overlay_window.h"

namespace orvane::laser {

namespace {
class MessageWakeup final : public Wakeup {
 public:
  MessageWakeup() : event_(CreateEventW(nullptr, FALSE, FALSE, nullptr)) {}
  ~MessageWakeup() override {
    if (event_ != nullptr) CloseHandle(event_);
  }
  void Notify() override {
    if (event_ != nullptr) SetEvent(event_);
  }
  void Wait() override {
    if (event_ == nullptr) {
      // Without an event nothing would announce commands: look for them every 8 ms instead.
      MsgWaitForMultipleObjectsEx(0, nullptr, 8, QS_ALLINPUT, MWMO_INPUTAVAILABLE);
      return;
    }
    // MWMO_INPUTAVAILABLE: also return for messages that were already queued, not only for
    // ones that arrived since the thread last looked.
    MsgWaitForMultipleObjectsEx(1, &event_, INFINITE, QS_ALLINPUT, MWMO_INPUTAVAILABLE);
  }

 private:
  HANDLE event_;
};
}  // namespace

std::unique_ptr<Wakeup> NewPlatformWakeup() { return std::make_unique<MessageWakeup>(); }

}  // namespace orvane::laser
