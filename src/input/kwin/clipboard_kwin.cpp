/*
 * Puts a text on the clipboard for the length of one paste and then brings the earlier content
 * back, through wlroots' data control. Offer copies what the clipboard holds into kept_ and sets a
 * source with the text, Pasting marks the moment of the keystroke, and AwaitReadAndRestore waits
 * for the target's read and serves kept_ again; they are to be called in that order. Meanwhile
 * Run, on its own thread, reads the connection and dispatches the listener callbacks with mu_
 * held, so these change the shared state without locking and wake waiters through cv_.
 */
#include "input/kwin/clipboard_kwin.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>

#include "support/log.h"
#include "wlr-data-control-unstable-v1-client.h"

namespace orvane::input::kwin {

namespace {

// How long a round trip to the compositor may take before the clipboard counts as refused.
constexpr auto kSyncTimeout = std::chrono::seconds(2);
// Formats remembered of one offer, at most.
constexpr std::size_t kMaxOfferTypes = 2 * wayland::kMaxKeptTypes;

}  // namespace

// Its address is the listener's data pointer, so each one lives behind a unique_ptr and stays put
// when offers_ grows.
struct DataControlClipboard::Offered {
  DataControlClipboard* owner;
  zwlr_data_control_offer_v1* offer;
  std::vector<std::string> types;
};

// The content is shared, so a restored source and kept_ refer to the same bytes. Only a source
// with paste set reports its reads to reads_.
struct DataControlClipboard::Source {
  DataControlClipboard* owner;
  zwlr_data_control_source_v1* source;
  std::shared_ptr<const wayland::KeptClipboard> content;
  bool paste;
};

std::unique_ptr<DataControlClipboard> DataControlClipboard::Open() {
  auto connection = std::make_unique<wayland::WaylandConnection>();
  // The constructor binds both globals without checking, so their presence is established here.
  if (!connection->Connected() || !connection->Offers(zwlr_data_control_manager_v1_interface.name) ||
      !connection->Offers(wl_seat_interface.name)) {
    return nullptr;
  }
  return std::unique_ptr<DataControlClipboard>(new DataControlClipboard(std::move(connection)));
}

DataControlClipboard::DataControlClipboard(std::unique_ptr<wayland::WaylandConnection> connection)
    : connection_(std::move(connection)) {
  manager_ = static_cast<zwlr_data_control_manager_v1*>(connection_->Bind(zwlr_data_control_manager_v1_interface, 1));
  seat_ = static_cast<wl_seat*>(connection_->Bind(wl_seat_interface, 1));
  device_ = zwlr_data_control_manager_v1_get_data_device(manager_, seat_);
  static const zwlr_data_control_device_v1_listener listener = {
      .data_offer = &DataControlClipboard::OnDataOffer,
      .selection = &DataControlClipboard::OnSelection,
      .finished = &DataControlClipboard::OnFinished,
      .primary_selection = [](void*, zwlr_data_control_device_v1*, zwlr_data_control_offer_v1*) {},
  };
  zwlr_data_control_device_v1_add_listener(device_, &listener, this);
  // After a failure here no thread is started; failed_ then makes Offer return false at once.
  if (!connection_->Roundtrip() || pipe2(wake_, O_CLOEXEC) != 0) {
    failed_ = true;
    return;
  }
  thread_ = std::thread([this] { Run(); });
}

// The thread has to end first, because it dispatches events into the offers and sources destroyed
// below. It is still joinable if Run returned early after a failure; the wake byte then just stays
// in the pipe.
DataControlClipboard::~DataControlClipboard() {
  if (thread_.joinable()) {
    char b = 0;
    (void)!write(wake_[1], &b, 1);
    thread_.join();
  }
  for (int fd : wake_) {
    if (fd >= 0) close(fd);
  }
  for (auto& o : offers_) zwlr_data_control_offer_v1_destroy(o->offer);
  for (auto& s : sources_) zwlr_data_control_source_v1_destroy(s->source);
  if (device_ != nullptr) zwlr_data_control_device_v1_destroy(device_);
  if (manager_ != nullptr) zwlr_data_control_manager_v1_destroy(manager_);
  if (seat_ != nullptr) wl_seat_destroy(seat_);
  connection_->Flush();
}

// Follows libwayland's prepare, poll, read, dispatch cycle. mu_ is free during the poll, so other
// threads can send requests and wait, and is held again while callbacks run.
void DataControlClipboard::Run() {
  wl_display* d = connection_->Display();
  const auto fail = [this] {
    std::lock_guard lock(mu_);
    failed_ = true;
    cv_.notify_all();
  };
  for (;;) {
    {
      std::lock_guard lock(mu_);
      // Preparing fails while events are still queued, so those are dispatched first. Once it
      // succeeds, each path below must either read or cancel, or other readers of the display
      // would block.
      while (wl_display_prepare_read(d) != 0) {
        if (wl_display_dispatch_pending(d) < 0) {
          failed_ = true;
          cv_.notify_all();
          return;
        }
      }
      wl_display_flush(d);
    }
    pollfd p[2] = {{wl_display_get_fd(d), POLLIN, 0}, {wake_[0], POLLIN, 0}};
    const int n = poll(p, 2, -1);
    // A wake-up means destruction and goes before any events that arrived with it.
    if (p[1].revents != 0) {
      wl_display_cancel_read(d);
      return;
    }
    if (n > 0 && (p[0].revents & POLLIN) != 0) {
      // This only queues events; the callbacks run in the dispatch below. fail takes mu_ itself,
      // so it can be used here but not where the lock is already held.
      if (wl_display_read_events(d) < 0) return fail();
    } else {
      wl_display_cancel_read(d);
      if (n > 0 && (p[0].revents & (POLLERR | POLLHUP)) != 0) return fail();
    }
    std::lock_guard lock(mu_);
    if (wl_display_dispatch_pending(d) < 0) {
      failed_ = true;
      cv_.notify_all();
      return;
    }
  }
}

// The compositor answers a sync after the requests sent before it, so its done event marks them as
// handled. The wait releases mu_ so that Run can dispatch that event; callers must therefore
// expect paste_, selection_ and the rest to have changed on return. False means a timeout or a
// failed connection.
bool DataControlClipboard::SyncLocked(std::unique_lock<std::mutex>& lock) {
  struct Wait {
    bool done = false;
    std::condition_variable* cv;
  } wait{false, &cv_};
  static const wl_callback_listener listener = {.done = [](void* data, wl_callback*, uint32_t) {
    auto* w = static_cast<Wait*>(data);
    w->done = true;
    w->cv->notify_all();
  }};
  wl_callback* callback = wl_display_sync(connection_->Display());
  wl_callback_add_listener(callback, &listener, &wait);
  wl_display_flush(connection_->Display());
  cv_.wait_for(lock, kSyncTimeout, [&] { return wait.done || failed_; });
  // Destroyed before wait leaves scope, so a done event arriving after the timeout cannot write to
  // a dead stack object.
  wl_callback_destroy(callback);
  return wait.done;
}

// Creates the source and announces its formats, but leaves it to the caller to make it the
// selection.
DataControlClipboard::Source* DataControlClipboard::NewSourceLocked(
    std::shared_ptr<const wayland::KeptClipboard> content, bool paste) {
  auto s = std::make_unique<Source>(
      Source{this, zwlr_data_control_manager_v1_create_data_source(manager_), std::move(content), paste});
  static const zwlr_data_control_source_v1_listener listener = {
      .send = &DataControlClipboard::OnSend,
      .cancelled = &DataControlClipboard::OnCancelled,
  };
  zwlr_data_control_source_v1_add_listener(s->source, &listener, s.get());
  for (const auto& [type, bytes] : s->content->formats) zwlr_data_control_source_v1_offer(s->source, type.c_str());
  sources_.push_back(std::move(s));
  return sources_.back().get();
}

// Clears the pointers to the source before freeing it; the caller must not use it afterwards.
void DataControlClipboard::DropSourceLocked(Source* source) {
  if (source == paste_) paste_ = nullptr;
  if (source == restored_) restored_ = nullptr;
  zwlr_data_control_source_v1_destroy(source->source);
  std::erase_if(sources_, [source](const auto& s) { return s.get() == source; });
}

void DataControlClipboard::OnDataOffer(void* data, zwlr_data_control_device_v1*, zwlr_data_control_offer_v1* offer) {
  auto* self = static_cast<DataControlClipboard*>(data);
  auto o = std::make_unique<Offered>(Offered{self, offer, {}});
  static const zwlr_data_control_offer_v1_listener listener = {.offer = &DataControlClipboard::OnOfferType};
  // The formats arrive as events on the offer right after its introduction, before a selection
  // event names it, so the listener has to be attached here.
  zwlr_data_control_offer_v1_add_listener(offer, &listener, o.get());
  self->offers_.push_back(std::move(o));
}

void DataControlClipboard::OnOfferType(void* data, zwlr_data_control_offer_v1*, const char* type) {
  auto* o = static_cast<Offered*>(data);
  if (o->types.size() < kMaxOfferTypes) o->types.emplace_back(type);
}

void DataControlClipboard::OnSelection(void* data, zwlr_data_control_device_v1*, zwlr_data_control_offer_v1* offer) {
  auto* self = static_cast<DataControlClipboard*>(data);
  // Only the selection's offer stays; the ones before it are over.
  self->selection_ = nullptr;
  // With an empty clipboard the offer is null: nothing matches, all offers are destroyed and
  // selection_ stays null.
  std::erase_if(self->offers_, [&](const std::unique_ptr<Offered>& o) {
    if (o->offer == offer) {
      self->selection_ = o.get();
      return false;
    }
    zwlr_data_control_offer_v1_destroy(o->offer);
    return true;
  });
}

void DataControlClipboard::OnFinished(void* data, zwlr_data_control_device_v1*) {
  auto* self = static_cast<DataControlClipboard*>(data);
  self->failed_ = true;
  self->cv_.notify_all();
}

void DataControlClipboard::OnSend(void* data, zwlr_data_control_source_v1*, const char* type, int32_t fd) {
  auto* s = static_cast<Source*>(data);
  const auto& formats = s->content->formats;
  auto f = std::find_if(formats.begin(), formats.end(), [type](const auto& f) { return f.first == type; });
  if (f == formats.end()) {
    // Closing the pipe unwritten gives the reader an end of file instead of an endless wait.
    close(fd);
    return;
  }
  if (s->paste) {
    s->owner->reads_.Read();
    s->owner->cv_.notify_all();
  }
  wayland::WriteAllBounded(fd, f->second, wayland::kWriteTimeout);
  if (s->paste) {
    s->owner->reads_.Read();
    s->owner->cv_.notify_all();
  }
}

void DataControlClipboard::OnCancelled(void* data, zwlr_data_control_source_v1*) {
  auto* s = static_cast<Source*>(data);
  DataControlClipboard* self = s->owner;
  // The kept content's copy served again is replaced: the user copied something else.
  if (s == self->restored_) self->kept_.reset();
  self->DropSourceLocked(s);
  self->cv_.notify_all();
}

// True means the compositor has handled the new selection and the text is still on offer.
bool DataControlClipboard::Offer(const std::string& text) {
  std::unique_lock lock(mu_);
  if (failed_ || !SyncLocked(lock)) return false;
  // If restored_ is set, the clipboard is already serving kept_, so a further paste reuses that
  // copy rather than reading it back from this program.
  if (restored_ == nullptr) {
    // The clipboard holds another client's content, or nothing: kept as it is now.
    auto kept = std::make_shared<wayland::KeptClipboard>();
    if (selection_ != nullptr) {
      std::vector<std::pair<std::string, int>> reads;
      for (const auto& type : wayland::TypesToKeep(selection_->types)) {
        int p[2];
        if (pipe2(p, O_CLOEXEC) != 0) break;
        zwlr_data_control_offer_v1_receive(selection_->offer, type.c_str(), p[1]);
        // libwayland duplicates the descriptor for sending; with this end left open, the read
        // below would never see the end of the data.
        close(p[1]);
        reads.emplace_back(type, p[0]);
      }
      wl_display_flush(connection_->Display());
      // Run needs the lock to go on dispatching during the slow reads. It may replace selection_
      // meanwhile, so only the pipes are used until the lock is back.
      lock.unlock();
      const auto deadline = std::chrono::steady_clock::now() + wayland::kKeepTimeout;
      std::size_t budget = wayland::kMaxKeptBytes;
      bool whole = true;
      for (auto& [type, fd] : reads) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        // All formats share one deadline and one byte budget. Once the deadline has passed, say
        // with left at -5 ms, the clamp makes the wait 0.
        auto bytes = wayland::ReadAllBounded(fd, budget, std::clamp(left, std::chrono::milliseconds(0), wayland::kKeepTypeTimeout));
        if (!bytes) {
          whole = false;
          continue;
        }
        budget -= bytes->size();
        kept->formats.emplace_back(type, std::move(*bytes));
      }
      lock.lock();
      if (!whole && !keepLogged_) {
        keepLogged_ = true;
        log::Line("input: part of the clipboard's content was too large or too slow to keep while a character was "
                  "pasted; that part is not put back");
      }
    }
    kept_ = std::move(kept);
  }
  // Cleared before the paste replaces it; otherwise OnCancelled would take the coming cancel for a
  // copy by the user and drop kept_.
  restored_ = nullptr;
  auto run = std::make_shared<wayland::KeptClipboard>();
  for (const char* type : wayland::kTextTypes) run->formats.emplace_back(type, text);
  paste_ = NewSourceLocked(std::move(run), true);
  reads_.Offered();
  zwlr_data_control_device_v1_set_selection(device_, paste_->source);
  // paste_ is null here if another client set the clipboard during the wait and OnCancelled
  // dropped the source.
  return SyncLocked(lock) && paste_ != nullptr;
}

void DataControlClipboard::Pasting() {
  std::lock_guard lock(mu_);
  reads_.Pasting();
}

bool DataControlClipboard::AwaitReadAndRestore(std::chrono::milliseconds timeout) {
  std::unique_lock lock(mu_);
  if (paste_ == nullptr) return false;  // another client took the clipboard meanwhile
  const bool read = reads_.Await(lock, cv_, timeout);
  // If the source was cancelled during the wait, someone else's newer content is on the clipboard
  // and must not be overwritten. Without a read, the earlier content is still restored.
  if (failed_ || paste_ == nullptr) return read;
  paste_ = nullptr;  // lives until the compositor cancels it
  if (kept_ != nullptr && !kept_->formats.empty()) {
    restored_ = NewSourceLocked(kept_, false);
    zwlr_data_control_device_v1_set_selection(device_, restored_->source);
  } else {
    // Nothing was kept, so the selection is cleared; restored_ stays null and the next Offer looks
    // at the clipboard afresh.
    kept_.reset();
    zwlr_data_control_device_v1_set_selection(device_, nullptr);
  }
  SyncLocked(lock);
  return read;
}

}  // namespace orvane::input::kwin
