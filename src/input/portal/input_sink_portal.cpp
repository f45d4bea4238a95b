#include "input/portal/input_sink_portal.h"

#include <fcntl.h>
#include <linux/input-event-codes.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "input/x11/keysym_table.h"
#include "support/log.h"

namespace orvane::input::portal {

// The steps of the portal's conversation, for the log.
enum class Step { kCreateSession, kSelectDevices, kStart };

namespace {

constexpr const char* kService = "org.freedesktop.portal.Desktop";
constexpr const char* kPath = "/org/freedesktop/portal/desktop";
constexpr const char* kInterface = "org.freedesktop.portal.RemoteDesktop";
constexpr const char* kRequestInterface = "org.freedesktop.portal.Request";
constexpr const char* kSessionInterface = "org.freedesktop.portal.Session";
// KDE's backend of the portal, whose scrolling needs its own care.
constexpr const char* kKdeBackend = "org.freedesktop.impl.portal.desktop.kde";
// The portal's device types: a keyboard and a pointer.
constexpr uint32_t kKeyboard = 1, kPointer = 2;
// How long the question whether the portal is there may take (it may have to start first),
// and the steps before the user is asked.
constexpr int kOfferTimeoutMs = 10000;
constexpr int kStepTimeoutMs = 30000;
// Responses kept while waiting for one (only this sink's requests answer it).
constexpr std::size_t kMaxResponses = 8;
// The most of the token file read back.
constexpr std::size_t kMaxTokenBytes = 4096;
// The portal's response for a failure other than the user's no; the handshakes tried at most.
constexpr uint32_t kOtherError = 2;
constexpr int kAttempts = 3;
// How long a command waits for the portal's reply; the scroll distance of a wheel notch.
constexpr int kCommandTimeoutMs = 1000;
constexpr double kNotchDistance = 15.0;
constexpr const char* kNothing = "; pointer and keyboard commands do nothing";

uint32_t Property(GDBusConnection* bus, const char* name, bool* ok) {
  GVariant* r = g_dbus_connection_call_sync(bus, kService, kPath, "org.freedesktop.DBus.Properties", "Get",
                                            g_variant_new("(ss)", kInterface, name), G_VARIANT_TYPE("(v)"),
                                            G_DBUS_CALL_FLAGS_NONE, kOfferTimeoutMs, nullptr, nullptr);
  *ok = false;
  if (r == nullptr) return 0;
  GVariant* v = nullptr;
  g_variant_get(r, "(v)", &v);
  uint32_t value = 0;
  if (g_variant_is_of_type(v, G_VARIANT_TYPE_UINT32)) {
    value = g_variant_get_uint32(v);
    *ok = true;
  }
  g_variant_unref(v);
  g_variant_unref(r);
  return value;
}

bool HasOwner(GDBusConnection* bus, const char* name) {
  GVariant* r = g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                            "org.freedesktop.DBus", "NameHasOwner", g_variant_new("(s)", name), G_VARIANT_TYPE("(b)"),
                                            G_DBUS_CALL_FLAGS_NONE, kOfferTimeoutMs, nullptr, nullptr);
  if (r == nullptr) return false;
  gboolean has = FALSE;
  g_variant_get(r, "(b)", &has);
  g_variant_unref(r);
  return has;
}

GVariant* NoOptions() { return g_variant_new_array(G_VARIANT_TYPE("{sv}"), nullptr, 0); }

const char* MethodOf(Step step) {
  switch (step) {
    case Step::kCreateSession: return "CreateSession";
    case Step::kSelectDevices: return "SelectDevices";
    case Step::kStart: return "Start";
  }
  return "";
}

// The log line of a step that did not succeed: `code` is the portal's response (1: the
// user said no, 2: anything else), or -1 when none came.
std::string RefusalLine(Step step, int code) {
  if (step == Step::kStart && code == 1) {
    return std::string("input: remote control of the pointer and keyboard was not allowed at the desktop's question") +
           kNothing + " (start the program again to be asked again)";
  }
  if (code < 0) return std::string("input: the desktop portal did not answer ") + MethodOf(step) + kNothing;
  return std::string("input: the desktop portal refused ") + MethodOf(step) + " (response " + std::to_string(code) +
         ")" + kNothing;
}

}  // namespace

uint32_t OfferedVersion(GDBusConnection* bus) {
  if (bus == nullptr) return 0;
  bool ok = false;
  const uint32_t version = Property(bus, "version", &ok);
  if (!ok || version == 0) return 0;
  const uint32_t types = Property(bus, "AvailableDeviceTypes", &ok);
  if (!ok || (types & (kKeyboard | kPointer)) != (kKeyboard | kPointer)) return 0;
  return version;
}

PortalInputSink::PortalInputSink(GDBusConnection* bus, uint32_t version, std::string tokenPath)
    : bus_(bus), version_(version), tokenPath_(std::move(tokenPath)) {
  context_ = g_main_context_new();
  thread_ = std::thread([this] { Run(); });
}

PortalInputSink::~PortalInputSink() {
  stop_ = true;
  g_main_context_wakeup(context_);
  if (thread_.joinable()) thread_.join();
  if (state_ == State::kStarted) {
    GVariant* r = g_dbus_connection_call_sync(bus_, kService, session_.c_str(), kSessionInterface, "Close", nullptr,
                                              nullptr, G_DBUS_CALL_FLAGS_NONE, 1000, nullptr, nullptr);
    if (r != nullptr) g_variant_unref(r);
  }
  for (auto& r : responses_) g_variant_unref(r.results);
  g_main_context_unref(context_);
  g_object_unref(bus_);
}

std::string PortalInputSink::NextToken() {
  return "orvane" + std::to_string(getpid()) + "_" + std::to_string(++tokens_);
}

void PortalInputSink::OnResponse(GDBusConnection*, const char*, const char* path, const char*, const char*,
                                 GVariant* params, gpointer data) {
  auto* self = static_cast<PortalInputSink*>(data);
  if (!g_variant_is_of_type(params, G_VARIANT_TYPE("(ua{sv})"))) return;
  if (self->responses_.size() >= kMaxResponses) {
    g_variant_unref(self->responses_.front().results);
    self->responses_.erase(self->responses_.begin());
  }
  uint32_t code = 0;
  GVariant* results = nullptr;
  g_variant_get(params, "(u@a{sv})", &code, &results);
  self->responses_.push_back({path, code, results});
}

void PortalInputSink::OnClosed(GDBusConnection*, const char*, const char*, const char*, const char*, GVariant*,
                               gpointer data) {
  auto* self = static_cast<PortalInputSink*>(data);
  {
    std::lock_guard lock(self->mu_);
    if (self->state_ != State::kStarted) return;  // a failed attempt's session
    self->state_ = State::kEnded;
  }
  log::Line(std::string("input: the desktop closed its remote desktop session") + kNothing);
}

int PortalInputSink::Ask(Step step, const char* method, GVariant* params, int timeoutMs, GVariant** results) {
  GError* err = nullptr;
  GVariant* r = g_dbus_connection_call_sync(bus_, kService, kPath, kInterface, method, params, G_VARIANT_TYPE("(o)"),
                                            G_DBUS_CALL_FLAGS_NONE, kStepTimeoutMs, nullptr, &err);
  if (r == nullptr) {
    log::Printf("input: the desktop portal refused %s (%s)%s", method, err->message, kNothing);
    g_error_free(err);
    return -1;
  }
  const char* handle = nullptr;
  g_variant_get(r, "(&o)", &handle);
  // Every Response heard is kept (a few at most) until its request is known: one that came
  // before the call's reply is not lost.
  const std::string expected = handle;
  g_variant_unref(r);

  bool timedOut = false;
  GSource* timer = nullptr;
  if (timeoutMs >= 0) {
    timer = g_timeout_source_new(static_cast<guint>(timeoutMs));
    g_source_set_callback(
        timer, [](gpointer flag) { *static_cast<bool*>(flag) = true; return G_SOURCE_REMOVE; }, &timedOut, nullptr);
    g_source_attach(timer, context_);
  }
  bool answered = false;
  uint32_t code = 0;
  while (!stop_ && !timedOut) {
    auto it = std::find_if(responses_.begin(), responses_.end(), [&](const Response& x) { return x.path == expected; });
    if (it != responses_.end()) {
      answered = true;
      code = it->code;
      *results = it->results;
      responses_.erase(it);
      break;
    }
    g_main_context_iteration(context_, TRUE);
  }
  if (timer != nullptr) {
    g_source_destroy(timer);
    g_source_unref(timer);
  }
  if (stop_) {
    if (answered) g_variant_unref(*results);
    return -1;
  }
  if (!answered) {
    log::Line(RefusalLine(step, -1));
    return -1;
  }
  if (code != 0) {
    g_variant_unref(*results);
    if (code != kOtherError || attempt_ == kAttempts) log::Line(RefusalLine(step, static_cast<int>(code)));
    return static_cast<int>(code);
  }
  return 0;
}

void PortalInputSink::Run() {
  g_main_context_push_thread_default(context_);
  const guint responses = g_dbus_connection_signal_subscribe(bus_, kService, kRequestInterface, "Response", nullptr,
                                                             nullptr, G_DBUS_SIGNAL_FLAGS_NONE, &OnResponse, this,
                                                             nullptr);
  guint closed = 0;
  for (attempt_ = 1; attempt_ <= kAttempts && !stop_; ++attempt_) {
    const int code = Handshake(&closed);
    if (code == 0) break;
    if (closed != 0) g_dbus_connection_signal_unsubscribe(bus_, closed);
    closed = 0;
    if (code != kOtherError || attempt_ == kAttempts) {
      state_ = State::kEnded;
      break;
    }
    // A portal that has only just started answers so until it has found the screens.
    log::Printf("input: the desktop portal could not start remote control yet; asking again in %d s", attempt_);
    bool waited = false;
    GSource* timer = g_timeout_source_new_seconds(static_cast<guint>(attempt_));
    g_source_set_callback(
        timer, [](gpointer flag) { *static_cast<bool*>(flag) = true; return G_SOURCE_REMOVE; }, &waited, nullptr);
    g_source_attach(timer, context_);
    while (!stop_ && !waited) g_main_context_iteration(context_, TRUE);
    g_source_destroy(timer);
    g_source_unref(timer);
  }
  // The session's end (the desktop closing it) is heard here until the sink goes.
  while (!stop_) g_main_context_iteration(context_, TRUE);
  if (closed != 0) g_dbus_connection_signal_unsubscribe(bus_, closed);
  g_dbus_connection_signal_unsubscribe(bus_, responses);
  g_main_context_pop_thread_default(context_);
}

int PortalInputSink::Handshake(guint* closed) {
  GVariant* results = nullptr;
  std::string token = NextToken();
  GVariantBuilder options;
  g_variant_builder_init(&options, G_VARIANT_TYPE_VARDICT);
  g_variant_builder_add(&options, "{sv}", "handle_token", g_variant_new_string(token.c_str()));
  g_variant_builder_add(&options, "{sv}", "session_handle_token", g_variant_new_string(NextToken().c_str()));
  if (int code = Ask(Step::kCreateSession, "CreateSession", g_variant_new("(a{sv})", &options),
                     kStepTimeoutMs, &results);
      code != 0) {
    return code;
  }
  // The handle is a string in the portal's first versions, an object path in later ones.
  const char* handle = nullptr;
  if (!g_variant_lookup(results, "session_handle", "&s", &handle)) {
    g_variant_lookup(results, "session_handle", "&o", &handle);
  }
  const std::string session = handle != nullptr ? handle : "";
  g_variant_unref(results);
  if (!g_variant_is_object_path(session.c_str())) {
    log::Line(std::string("input: the desktop portal gave no session") + kNothing);
    return -1;
  }
  *closed = g_dbus_connection_signal_subscribe(bus_, kService, kSessionInterface, "Closed", session.c_str(), nullptr,
                                               G_DBUS_SIGNAL_FLAGS_NONE, &OnClosed, this, nullptr);
  // A session that did not start is closed before anything else is tried.
  const auto closeSession = [this, &session](int code) {
    GVariant* r = g_dbus_connection_call_sync(bus_, kService, session.c_str(), kSessionInterface, "Close", nullptr,
                                              nullptr, G_DBUS_CALL_FLAGS_NONE, kCommandTimeoutMs, nullptr, nullptr);
    if (r != nullptr) g_variant_unref(r);
    return code;
  };

  token = NextToken();
  g_variant_builder_init(&options, G_VARIANT_TYPE_VARDICT);
  g_variant_builder_add(&options, "{sv}", "handle_token", g_variant_new_string(token.c_str()));
  g_variant_builder_add(&options, "{sv}", "types", g_variant_new_uint32(kKeyboard | kPointer));
  const bool remembers = version_ >= 2 && !tokenPath_.empty();
  if (remembers) {
    // Until the user takes the permission back.
    g_variant_builder_add(&options, "{sv}", "persist_mode", g_variant_new_uint32(2));
    if (std::string saved = ReadToken(); !saved.empty()) {
      g_variant_builder_add(&options, "{sv}", "restore_token", g_variant_new_string(saved.c_str()));
    }
  }
  if (int code = Ask(Step::kSelectDevices, "SelectDevices", g_variant_new("(oa{sv})", session.c_str(), &options),
                     kStepTimeoutMs, &results);
      code != 0) {
    return closeSession(code);
  }
  g_variant_unref(results);

  token = NextToken();
  g_variant_builder_init(&options, G_VARIANT_TYPE_VARDICT);
  g_variant_builder_add(&options, "{sv}", "handle_token", g_variant_new_string(token.c_str()));
  // The user answers when they like: no limit.
  if (int code = Ask(Step::kStart, "Start", g_variant_new("(osa{sv})", session.c_str(), "", &options), -1,
                     &results);
      code != 0) {
    return closeSession(code);
  }
  uint32_t devices = 0;
  g_variant_lookup(results, "devices", "u", &devices);
  const char* restore = nullptr;
  if (remembers && g_variant_lookup(results, "restore_token", "&s", &restore)) SaveToken(restore);
  g_variant_unref(results);
  if ((devices & (kKeyboard | kPointer)) == 0) {
    log::Line(std::string("input: the desktop allowed neither the pointer nor the keyboard") + kNothing);
    return closeSession(-1);
  }
  const bool kde = HasOwner(bus_, kKdeBackend);
  {
    std::lock_guard lock(mu_);
    session_ = session;
    kdeBackend_ = kde;
    state_ = State::kStarted;
  }
  const char* what = (devices & kKeyboard) == 0 ? "pointer only"
                     : (devices & kPointer) == 0 ? "keyboard only"
                                                 : "pointer and keyboard";
  log::Printf("input: the desktop allowed remote control of the %s", what);
  return 0;
}

std::string PortalInputSink::ReadToken() const {
  int fd = open(tokenPath_.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return {};
  std::string token(kMaxTokenBytes, '\0');
  struct stat st {};
  ssize_t n = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) ? read(fd, token.data(), token.size()) : -1;
  close(fd);
  token.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
  while (!token.empty() && (token.back() == '\n' || token.back() == '\0')) token.pop_back();
  return g_utf8_validate(token.c_str(), static_cast<gssize>(token.size()), nullptr) ? token : std::string();
}

void PortalInputSink::SaveToken(const std::string& token) const {
  // Readable by the user alone; the token is never logged.
  int fd = open(tokenPath_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) {
    log::Line("input: the desktop's permission could not be kept in the settings folder; it asks again next time");
    return;
  }
  (void)fchmod(fd, 0600);
  const std::string text = token + "\n";
  if (write(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size())) {
    log::Line("input: the desktop's permission could not be kept in the settings folder; it asks again next time");
  }
  close(fd);
}

bool PortalInputSink::ReadyLocked() {
  const State state = state_;
  if (state == State::kStarted) return true;
  if (state == State::kAsking && !toldDropping_) {
    toldDropping_ = true;
    log::Line("input: the desktop has not allowed remote control yet; pointer and keyboard commands are dropped "
              "until it does");
  }
  return false;
}

void PortalInputSink::Notify(const char* method, GVariant* args) {
  // Each call waits for the portal's reply: the portal handles calls on threads of its own,
  // so calls sent without waiting may reach the desktop out of order (a release before its
  // press).
  GError* err = nullptr;
  GVariant* r = g_dbus_connection_call_sync(bus_, kService, kPath, kInterface, method, args, nullptr,
                                            G_DBUS_CALL_FLAGS_NONE, kCommandTimeoutMs, nullptr, &err);
  if (r != nullptr) {
    g_variant_unref(r);
    return;
  }
  if (!toldFailing_) {
    toldFailing_ = true;
    log::Printf("input: the desktop portal did not take %s (%s); later failures are not logged", method, err->message);
  }
  g_error_free(err);
}

void PortalInputSink::MoveBy(int32_t dx, int32_t dy) {
  std::lock_guard lock(mu_);
  if (!ReadyLocked()) return;
  Notify("NotifyPointerMotion", g_variant_new("(o@a{sv}dd)", session_.c_str(), NoOptions(), static_cast<double>(dx),
                                              static_cast<double>(dy)));
}

void PortalInputSink::Button(MouseButton button, bool down) {
  int32_t code = button == MouseButton::Right ? BTN_RIGHT : button == MouseButton::Middle ? BTN_MIDDLE : BTN_LEFT;
  std::lock_guard lock(mu_);
  if (!ReadyLocked()) return;
  Notify("NotifyPointerButton", g_variant_new("(o@a{sv}iu)", session_.c_str(), NoOptions(), code, down ? 1u : 0u));
}

void PortalInputSink::Wheel(bool horizontal, int32_t amount) {
  std::lock_guard lock(mu_);
  if (!ReadyLocked() || amount == 0) return;
  const int32_t n = wheel_.Take(horizontal, amount);
  if (n == 0) return;
  if (!kdeBackend_) {
    Notify("NotifyPointerAxisDiscrete",
           g_variant_new("(o@a{sv}ui)", session_.c_str(), NoOptions(), horizontal ? 1u : 0u, n));
    return;
  }
  // KDE's backend makes a discrete step one logical pixel of scrolling, and turns the sign
  // of a vertical scroll distance: a notch goes as the distance KWin gives a wheel's notch,
  // the vertical one turned first.
  GVariantBuilder options;
  g_variant_builder_init(&options, G_VARIANT_TYPE_VARDICT);
  g_variant_builder_add(&options, "{sv}", "finish", g_variant_new_boolean(TRUE));
  const double distance = static_cast<double>(n) * kNotchDistance;
  Notify("NotifyPointerAxis", g_variant_new("(oa{sv}dd)", session_.c_str(), &options, horizontal ? distance : 0.0,
                                            horizontal ? 0.0 : -distance));
}

void PortalInputSink::KeysymLocked(uint32_t keysym, bool down) {
  Notify("NotifyKeyboardKeysym",
         g_variant_new("(o@a{sv}iu)", session_.c_str(), NoOptions(), static_cast<int32_t>(keysym), down ? 1u : 0u));
}

void PortalInputSink::Key(uint16_t vk, uint16_t, bool up, bool) {
  const auto keysym = static_cast<uint32_t>(x11::KeysymForVk(vk));
  std::lock_guard lock(mu_);
  if (ReadyLocked() && keysym != 0) KeysymLocked(keysym, !up);
}

void PortalInputSink::LegacyKey(uint8_t vk, bool up) { Key(vk, 0, up, false); }

void PortalInputSink::Unicode(const std::vector<uint16_t>& units) {
  std::lock_guard lock(mu_);
  if (!ReadyLocked()) return;
  for (std::size_t i = 0; i < units.size(); ++i) {
    char32_t cp = units[i];
    if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < units.size() && units[i + 1] >= 0xDC00 && units[i + 1] <= 0xDFFF) {
      cp = 0x10000 + ((cp - 0xD800) << 10) + (units[i + 1] - 0xDC00);
      ++i;
    }
    const auto keysym = static_cast<uint32_t>(x11::KeysymForCodePoint(cp));
    if (keysym == 0) continue;
    // The desktop finds the key on its layout.
    KeysymLocked(keysym, true);
    KeysymLocked(keysym, false);
  }
}

int16_t PortalInputSink::LayoutKey(char c) {
  std::lock_guard lock(mu_);
  return keymap_.LayoutKey(c);
}

uint16_t PortalInputSink::ScanCode(uint8_t vk) {
  std::lock_guard lock(mu_);
  return keymap_.ScanCode(vk);
}

}  // namespace orvane::input::portal
