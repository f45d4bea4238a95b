#pragma once
// The clipboard of a compositor that offers wlroots' data control to any client (KWin 5.27
// does, with no menu-entry permission): read and set without the keyboard focus, on a
// Wayland connection of its own whose events a thread of its own reads, so a target's read
// of the clipboard is answered whenever it comes. Every use of the connection and all
// state is serialised by one lock; the thread holds it while it hands out events.
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "input/wayland/paste_text.h"
#include "input/wayland/wayland_connection.h"

struct wl_seat;
struct zwlr_data_control_manager_v1;
struct zwlr_data_control_device_v1;
struct zwlr_data_control_offer_v1;
struct zwlr_data_control_source_v1;

namespace orvane::input::kwin {

class DataControlClipboard final : public wayland::PasteClipboard {
 public:
  // The clipboard on a new connection to $WAYLAND_DISPLAY; nullptr when the compositor
  // offers no data control.
  static std::unique_ptr<DataControlClipboard> Open();
  ~DataControlClipboard() override;
  DataControlClipboard(const DataControlClipboard&) = delete;
  DataControlClipboard& operator=(const DataControlClipboard&) = delete;

  bool Offer(const std::string& text) override;
  void Pasting() override;
  bool AwaitReadAndRestore(std::chrono::milliseconds timeout) override;

 private:
  struct Offered;  // an offer of another client's content, with its formats
  struct Source;   // a source of the program's own, with the formats it serves
  explicit DataControlClipboard(std::unique_ptr<wayland::WaylandConnection> connection);

  void Run();
  // Waits, the lock held, until the compositor has handled every request sent so far.
  bool SyncLocked(std::unique_lock<std::mutex>& lock);
  Source* NewSourceLocked(std::shared_ptr<const wayland::KeptClipboard> content, bool paste);
  void DropSourceLocked(Source* source);

  static void OnDataOffer(void* data, zwlr_data_control_device_v1* device, zwlr_data_control_offer_v1* offer);
  static void OnSelection(void* data, zwlr_data_control_device_v1* device, zwlr_data_control_offer_v1* offer);
  static void OnFinished(void* data, zwlr_data_control_device_v1* device);
  static void OnOfferType(void* data, zwlr_data_control_offer_v1* offer, const char* type);
  static void OnSend(void* data, zwlr_data_control_source_v1* source, const char* type, int32_t fd);
  static void OnCancelled(void* data, zwlr_data_control_source_v1* source);

  std::mutex mu_;
  std::condition_variable cv_;
  std::unique_ptr<wayland::WaylandConnection> connection_;
  wl_seat* seat_ = nullptr;
  zwlr_data_control_manager_v1* manager_ = nullptr;
  zwlr_data_control_device_v1* device_ = nullptr;
  std::vector<std::unique_ptr<Offered>> offers_;  // introduced, and the selection's
  Offered* selection_ = nullptr;                  // another client's content on the clipboard
  std::vector<std::unique_ptr<Source>> sources_;  // the program's own, until cancelled
  Source* restored_ = nullptr;                    // the kept content, served again
  Source* paste_ = nullptr;                       // the run being pasted
  wayland::PasteReads reads_;
  // The content from before the paste, while it is to be put back or served again.
  std::shared_ptr<const wayland::KeptClipboard> kept_;
  bool keepLogged_ = false;
  bool failed_ = false;
  int wake_[2] = {-1, -1};
  std::thread thread_;
};

}  // namespace orvane::input::kwin
