#pragma once
// The clipboard of a GNOME remote desktop session (Mutter): enabled on the session, read
// with SelectionRead, set with SetSelection, the session's content handed over on Mutter's
// SelectionTransfer. Mutter's signals are taken on a thread of the clipboard's own, with a
// main context of its own, so a target's read is answered whenever it comes; the state is
// guarded by one lock, never held during a call to Mutter.
#include <gio/gio.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "input/wayland/paste_text.h"

namespace orvane::input::mutter {

class MutterClipboard final : public wayland::PasteClipboard {
 public:
  // Enables the clipboard of the started session on the bus (a reference the caller keeps
  // for the clipboard's life); Ready() is false when Mutter refuses, the reason in Failure().
  MutterClipboard(GDBusConnection* bus, std::string session);
  ~MutterClipboard() override;
  MutterClipboard(const MutterClipboard&) = delete;
  MutterClipboard& operator=(const MutterClipboard&) = delete;

  bool Ready() const { return enabled_; }
  const std::string& Failure() const { return failure_; }

  bool Offer(const std::string& text) override;
  void Pasting() override;
  bool AwaitReadAndRestore(std::chrono::milliseconds timeout) override;

 private:
  static void OnSignal(GDBusConnection* bus, const char* sender, const char* path, const char* interface,
                       const char* signal, GVariant* parameters, gpointer data);
  void OnOwnerChanged(GVariant* options);
  void OnTransfer(const char* type, uint32_t serial);
  // A method of the session, waiting for its answer; false (the reason in *error) on failure.
  bool Call(const char* method, GVariant* args, std::string* error = nullptr);
  bool SetSelection(const std::vector<std::string>& types);
  // Waits until the signals that came before now have been handled.
  void Settle();

  GDBusConnection* bus_;
  std::string session_;
  GMainContext* context_ = nullptr;
  GMainLoop* loop_ = nullptr;
  guint subscription_ = 0;
  std::thread thread_;
  bool enabled_ = false;
  std::string failure_;

  std::mutex mu_;
  std::condition_variable cv_;
  bool announced_ = false;                  // Mutter has told whose the clipboard is
  std::vector<std::string> foreignTypes_;   // another client's formats on the clipboard
  std::shared_ptr<const wayland::KeptClipboard> served_;  // what the session offers
  bool servingPaste_ = false;               // served_ is the run being pasted
  bool replaced_ = false;                   // another client took the clipboard since
  // The content from before the paste, while it is to be put back or served again.
  std::shared_ptr<const wayland::KeptClipboard> kept_;
  bool restoredLive_ = false;               // served_ is kept_, on the clipboard
  wayland::PasteReads reads_;
  bool keepLogged_ = false;
};

}  // namespace orvane::input::mutter
