/*
 * Pastes text through the clipboard of a GNOME remote desktop session and puts the earlier content
 * back. A caller goes through Offer, Pasting, its own paste keys and then AwaitReadAndRestore, in
 * that order. Offer saves what another client holds and claims the clipboard; the last step serves
 * the saved copy again. Meanwhile OnSignal, on the clipboard's own thread, hands out whatever
 * served_ points to and notes when another client takes over. Both sides meet in the fields
 * guarded by mu_ and wake each other through cv_.
 */
#include "input/mutter/clipboard_mutter.h"

#include <gio/gunixfdlist.h>
#include <unistd.h>

#include <algorithm>
#include <optional>

#include "support/log.h"

namespace orvane::input::mutter {

namespace {

constexpr const char* kService = "org.gnome.Mutter.RemoteDesktop";
constexpr const char* kSessionInterface = "org.gnome.Mutter.RemoteDesktop.Session";
// How long a clipboard call waits for Mutter's answer.
constexpr int kCallTimeoutMs = 2000;
// How long the signals before now may take to be handled (a transfer being answered).
constexpr auto kSettleTimeout = std::chrono::seconds(6);

// A missing entry, or one of another shape, gives an empty list. The lookup names no type, so both
// shapes get through it and are told apart below.
std::vector<std::string> TypesIn(GVariant* options) {
  std::vector<std::string> types;
  // Mutter 43 sends the list inside a tuple ("(as)"); the interface names a bare "as".
  GVariant* v = g_variant_lookup_value(options, "mime-types", nullptr);
  if (v != nullptr && g_variant_is_of_type(v, G_VARIANT_TYPE("(as)"))) {
    // The child holds a reference of its own, so the tuple can be released before the list is
    // read.
    GVariant* inner = g_variant_get_child_value(v, 0);
    g_variant_unref(v);
    v = inner;
  }
  if (v != nullptr && !g_variant_is_of_type(v, G_VARIANT_TYPE("as"))) {
    g_variant_unref(v);
    v = nullptr;
  }
  if (v == nullptr) return types;
  GVariantIter iter;
  g_variant_iter_init(&iter, v);
  // "&s" lends a pointer into v, so each name is copied into types before v is released.
  const char* t = nullptr;
  while (types.size() < 2 * wayland::kMaxKeptTypes && g_variant_iter_next(&iter, "&s", &t)) types.emplace_back(t);
  g_variant_unref(v);
  return types;
}

// The descriptor a call answered with, at the index its "(h)" names; -1 when there is none.
int AnsweredFd(GVariant* answer, GUnixFDList* fds) {
  gint32 index = -1;
  g_variant_get(answer, "(h)", &index);
  int fd = -1;
  if (fds != nullptr && index >= 0 && index < g_unix_fd_list_get_length(fds)) {
    // This is a duplicate that belongs to the caller and outlives the list, which closes its own
    // descriptors when released. With one descriptor in the list, index 0 passes the check and
    // index 1 leaves fd at -1.
    fd = g_unix_fd_list_get(fds, index, nullptr);
  }
  return fd;
}

}  // namespace

MutterClipboard::MutterClipboard(GDBusConnection* bus, std::string session)
    : bus_(bus), session_(std::move(session)) {
  context_ = g_main_context_new();
  loop_ = g_main_loop_new(context_, FALSE);
  // The signals go to the main context that is the thread's own when subscribing.
  g_main_context_push_thread_default(context_);
  // No sender or signal name is given, so every signal of this session's interface arrives and
  // OnSignal sorts them by name. Subscribing and starting the thread come before EnableClipboard,
  // so what Mutter says while enabling is not missed.
  subscription_ = g_dbus_connection_signal_subscribe(bus_, nullptr, kSessionInterface, nullptr, session_.c_str(),
                                                     nullptr, G_DBUS_SIGNAL_FLAGS_NONE, &MutterClipboard::OnSignal,
                                                     this, nullptr);
  g_main_context_pop_thread_default(context_);
  thread_ = std::thread([this] {
    g_main_context_push_thread_default(context_);
    g_main_loop_run(loop_);
    g_main_context_pop_thread_default(context_);
  });
  enabled_ = Call("EnableClipboard", g_variant_new("(a{sv})", nullptr), &failure_);
}

// The thread still runs during DisableClipboard, so a transfer that comes then can be answered.
// The join waits out a handler that is using this object; the loop and context may be freed only
// after it.
MutterClipboard::~MutterClipboard() {
  if (enabled_) Call("DisableClipboard", nullptr);
  g_dbus_connection_signal_unsubscribe(bus_, subscription_);
  g_main_loop_quit(loop_);
  thread_.join();
  g_main_loop_unref(loop_);
  g_main_context_unref(context_);
}

// A freshly built args is floating and the call takes it over, so callers do not release it.
// Holding mu_ here would block the signal thread for as long as Mutter takes to answer.
bool MutterClipboard::Call(const char* method, GVariant* args, std::string* error) {
  GError* err = nullptr;
  GVariant* r = g_dbus_connection_call_sync(bus_, kService, session_.c_str(), kSessionInterface, method, args, nullptr,
                                            G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs, nullptr, &err);
  if (r == nullptr) {
    if (error != nullptr) *error = err->message;
    g_error_free(err);
    return false;
  }
  g_variant_unref(r);
  return true;
}

// Sends the names of the formats, not their bytes: Mutter asks for those later with
// SelectionTransfer. So served_ has to be in place before this is called.
bool MutterClipboard::SetSelection(const std::vector<std::string>& types) {
  GVariantBuilder list;
  g_variant_builder_init(&list, G_VARIANT_TYPE("as"));
  for (const auto& t : types) g_variant_builder_add(&list, "s", t.c_str());
  GVariantBuilder options;
  g_variant_builder_init(&options, G_VARIANT_TYPE("a{sv}"));
  g_variant_builder_add(&options, "{sv}", "mime-types", g_variant_builder_end(&list));
  return Call("SetSelection", g_variant_new("(a{sv})", &options));
}

// Queues a callback on context_ at the priority the signals have, so it runs after those already
// waiting there. The caller must not hold mu_, which both the callback and the wait below take.
// After the timeout it returns all the same, and callers carry on.
void MutterClipboard::Settle() {
  struct Wait {
    MutterClipboard* self;
    bool done = false;
  };
  // Shared with the call, which may come after a wait that gave up.
  auto* wait = new std::shared_ptr<Wait>(std::make_shared<Wait>(Wait{this}));
  // Copied before the callback is queued, because the other thread may run it and delete *wait at
  // once.
  std::shared_ptr<Wait> mine = *wait;
  g_main_context_invoke_full(
      context_, G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        auto& w = *static_cast<std::shared_ptr<Wait>*>(data);
        std::lock_guard lock(w->self->mu_);
        w->done = true;
        w->self->cv_.notify_all();
        return G_SOURCE_REMOVE;
      },
      wait, [](gpointer data) { delete static_cast<std::shared_ptr<Wait>*>(data); });
  std::unique_lock lock(mu_);
  cv_.wait_for(lock, kSettleTimeout, [&] { return mine->done; });
}

void MutterClipboard::OnSignal(GDBusConnection*, const char*, const char*, const char*, const char* signal,
                               GVariant* parameters, gpointer data) {
  auto* self = static_cast<MutterClipboard*>(data);
  if (g_strcmp0(signal, "SelectionOwnerChanged") == 0 && g_variant_is_of_type(parameters, G_VARIANT_TYPE("(a{sv})"))) {
    GVariant* options = g_variant_get_child_value(parameters, 0);
    self->OnOwnerChanged(options);
    g_variant_unref(options);
  } else if (g_strcmp0(signal, "SelectionTransfer") == 0 && g_variant_is_of_type(parameters, G_VARIANT_TYPE("(su)"))) {
    const char* type = nullptr;
    uint32_t serial = 0;
    g_variant_get(parameters, "(&su)", &type, &serial);
    self->OnTransfer(type, serial);
  }
}

// An absent "session-is-owner" leaves ours FALSE, so the change counts as another client's. The
// session's own changes set announced_ but leave foreignTypes_ alone.
void MutterClipboard::OnOwnerChanged(GVariant* options) {
  gboolean ours = FALSE;
  g_variant_lookup(options, "session-is-owner", "b", &ours);
  std::vector<std::string> types = TypesIn(options);
  std::lock_guard lock(mu_);
  announced_ = true;
  if (ours) return;
  foreignTypes_ = std::move(types);
  // Another client's content now: the kept copy served again is over, a paste is cut short.
  if (restoredLive_) kept_.reset();
  restoredLive_ = false;
  // Tells AwaitReadAndRestore to leave the newcomer's content in place instead of covering it with
  // the kept copy.
  if (servingPaste_) replaced_ = true;
  served_.reset();
  servingPaste_ = false;
  cv_.notify_all();
}

void MutterClipboard::OnTransfer(const char* type, uint32_t serial) {
  std::shared_ptr<const wayland::KeptClipboard> content;
  bool paste = false;
  {
    std::lock_guard lock(mu_);
    // The shared pointer keeps the bytes alive once the lock is released, even if served_ is
    // replaced during a slow write. The paste flag is copied too, so reads_ is told both of the
    // request and of its end, or of neither.
    content = served_;
    paste = servingPaste_;
    if (paste) reads_.Read();
    cv_.notify_all();
  }
  const std::string* bytes = nullptr;
  if (content != nullptr) {
    for (const auto& [t, b] : content->formats) {
      if (t == type) bytes = &b;
    }
  }
  bool ok = false;
  if (bytes != nullptr) {
    GUnixFDList* fds = nullptr;
    GVariant* r = g_dbus_connection_call_with_unix_fd_list_sync(
        bus_, kService, session_.c_str(), kSessionInterface, "SelectionWrite", g_variant_new("(u)", serial),
        G_VARIANT_TYPE("(h)"), G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs, nullptr, &fds, nullptr, nullptr);
    if (r != nullptr) {
      const int fd = AnsweredFd(r, fds);
      ok = fd >= 0 && wayland::WriteAllBounded(fd, *bytes, wayland::kWriteTimeout);
      g_variant_unref(r);
    }
    if (fds != nullptr) g_object_unref(fds);
  }
  // Sent whether or not the write worked: an unknown format, nothing to serve or a failed write
  // all end in FALSE for this serial.
  Call("SelectionWriteDone", g_variant_new("(ub)", serial, ok ? TRUE : FALSE));
  if (paste) {
    std::lock_guard lock(mu_);
    reads_.Read();
    cv_.notify_all();
  }
}

bool MutterClipboard::Offer(const std::string& text) {
  if (!enabled_) return false;
  Settle();  // what Mutter said before now is known
  std::unique_lock lock(mu_);
  // After a restore the clipboard holds this session's own kept_, so it is not read back. Of two
  // pastes in a row, the first reads the user's content and the second reuses it, unless another
  // client copied something in between.
  if (!restoredLive_) {
    // The clipboard holds another client's content, or nothing: kept as it is now. Where
    // Mutter has not said what it holds (it tells changes only), its text forms are tried.
    const bool known = announced_;
    std::vector<std::string> types = known ? wayland::TypesToKeep(foreignTypes_)
                                           : std::vector<std::string>(std::begin(wayland::kTextTypes),
                                                                      std::end(wayland::kTextTypes));
    lock.unlock();
    auto kept = std::make_shared<wayland::KeptClipboard>();
    // One deadline and one byte budget cover all formats together. Were the budget 100 bytes and
    // the first format 60, the next could take 40.
    const auto deadline = std::chrono::steady_clock::now() + wayland::kKeepTimeout;
    std::size_t budget = wayland::kMaxKeptBytes;
    bool whole = true;
    for (const auto& type : types) {
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) {
        whole = false;
        break;
      }
      GUnixFDList* fds = nullptr;
      GVariant* r = g_dbus_connection_call_with_unix_fd_list_sync(
          bus_, kService, session_.c_str(), kSessionInterface, "SelectionRead", g_variant_new("(s)", type.c_str()),
          G_VARIANT_TYPE("(h)"), G_DBUS_CALL_FLAGS_NONE, static_cast<int>(left.count()), nullptr, &fds, nullptr,
          nullptr);
      std::optional<std::string> bytes;
      if (r != nullptr) {
        const int fd = AnsweredFd(r, fds);
        if (fd >= 0) bytes = wayland::ReadAllBounded(fd, budget, std::min(left, wayland::kKeepTypeTimeout));
        g_variant_unref(r);
      }
      if (fds != nullptr) g_object_unref(fds);
      if (!bytes) {
        // When the formats were only guessed, a failed read just means that one was not there.
        // When Mutter had announced them, it means content was lost, which is logged once.
        whole = whole && !known;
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
    // May hold no formats at all; AwaitReadAndRestore then gives the clipboard up instead of
    // restoring.
    kept_ = std::move(kept);
  }
  auto run = std::make_shared<wayland::KeptClipboard>();
  for (const char* type : wayland::kTextTypes) run->formats.emplace_back(type, text);
  // Set before SetSelection, since a transfer may come before that call returns and OnTransfer
  // answers from served_.
  served_ = std::move(run);
  servingPaste_ = true;
  restoredLive_ = false;
  replaced_ = false;
  reads_.Offered();
  lock.unlock();
  if (!SetSelection(std::vector<std::string>(std::begin(wayland::kTextTypes), std::end(wayland::kTextTypes)))) {
    std::lock_guard relock(mu_);
    served_.reset();
    servingPaste_ = false;
    return false;
  }
  // Reads Mutter began as it took the run (its clipboard manager's) come before the paste.
  Settle();
  return true;
}

void MutterClipboard::Pasting() {
  std::lock_guard lock(mu_);
  reads_.Pasting();
}

// Returns whether the paste was read, not whether the restore worked. Await is given the lock and
// cv_ so that the signal thread can report reads during the wait.
bool MutterClipboard::AwaitReadAndRestore(std::chrono::milliseconds timeout) {
  std::unique_lock lock(mu_);
  if (!servingPaste_) return false;
  const bool read = reads_.Await(lock, cv_, timeout);
  if (replaced_ || !servingPaste_) return read;  // another client took the clipboard meanwhile
  servingPaste_ = false;
  std::vector<std::string> types;
  if (kept_ != nullptr) {
    for (const auto& f : kept_->formats) types.push_back(f.first);
  }
  if (!types.empty()) {
    // The kept copy is in place before it is announced, as in Offer. kept_ stays set so that the
    // next Offer can use it again.
    served_ = kept_;
    restoredLive_ = true;
    lock.unlock();
    SetSelection(types);
    return read;
  }
  // It was empty: the session gives up the clipboard.
  served_.reset();
  kept_.reset();
  lock.unlock();
  // Enabled again straight away, because the next Offer needs the clipboard enabled to read and
  // set it.
  Call("DisableClipboard", nullptr);
  Call("EnableClipboard", g_variant_new("(a{sv})", nullptr));
  return read;
}

}  // namespace orvane::input::mutter
