#pragma once
// The input sink through the desktop portal's remote desktop (org.freedesktop.portal.RemoteDesktop
// on the session bus), the way left on a Wayland desktop whose compositor offers the program
// nothing of its own. The portal asks the user whether the program may control the pointer and
// keyboard, and that answer may take as long as the user takes: the sink asks once, at start,
// on a thread of its own, and drops every command until the session has started (one log line
// says so), so nothing piles up behind the question. A refusal, or a session the desktop closes
// later, is logged and leaves the sink doing nothing; the rest of the program runs on. A portal
// started by the question itself may fail it while its backend is still starting (KDE's has
// no screens yet): the sink then asks again, twice at most, after one and two seconds.
// Where the portal can remember the answer (version 2 and later), the token it hands back is
// kept in a file of the settings folder, readable by the user alone, and offered at the next
// start so the question is not asked again; it is written nowhere else and never logged.
// Like GNOME's own service, the portal takes relative motion, buttons, wheel notches and
// keysyms of the current layout (wheel notches as scroll distances where KDE's backend serves
// the portal, which scrolls a discrete step by one pixel). Each call waits for the portal's
// reply (at most a second), since the portal may handle calls that do not wait out of order.
#include <gio/gio.h>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "input/input_sink.h"
#include "input/wayland/keymap.h"
#include "input/wayland/wheel_notches.h"

namespace orvane::input::portal {

// The portal's RemoteDesktop version where it offers a keyboard and a pointer on the bus
// (starting the portal where the bus can); 0 where it does not.
uint32_t OfferedVersion(GDBusConnection* bus);

enum class Step;  // of the conversation with the portal

class PortalInputSink final : public InputSink {
 public:
  // Takes the bus reference and starts asking the portal (version `version`); `tokenPath`
  // is the file that keeps the portal's restore token (empty: none kept).
  PortalInputSink(GDBusConnection* bus, uint32_t version, std::string tokenPath);
  ~PortalInputSink() override;
  PortalInputSink(const PortalInputSink&) = delete;
  PortalInputSink& operator=(const PortalInputSink&) = delete;

  std::optional<CursorPosition> CursorPos() override { return std::nullopt; }
  void SetCursorPos(int32_t, int32_t) override {}
  bool ReadsCursor() override { return false; }
  void MoveBy(int32_t dx, int32_t dy) override;
  uint32_t PointerDpi() override { return 96; }
  void Button(MouseButton button, bool down) override;
  void Wheel(bool horizontal, int32_t amount) override;
  void Key(uint16_t vk, uint16_t scan, bool up, bool extended) override;
  void Unicode(const std::vector<uint16_t>& units) override;
  void LegacyKey(uint8_t vk, bool up) override;
  int16_t LayoutKey(char c) override;
  uint16_t ScanCode(uint8_t vk) override;

 private:
  enum class State { kAsking, kStarted, kEnded };
  struct Response {
    std::string path;
    uint32_t code;
    GVariant* results;  // owned
  };

  void Run();
  // Creates, sets up and starts a session: 0 once started, else the failing step's response
  // (-1: none, or nothing the portal could help), logged unless it is worth another try.
  int Handshake(guint* closed);
  // Calls a portal method whose answer comes as a Request's Response and waits for the
  // Response (without a limit when `timeoutMs` is
  // negative). 0 when the portal succeeded, with its results (the caller's reference); its
  // response code otherwise (-1: none came).
  int Ask(Step step, const char* method, GVariant* params, int timeoutMs, GVariant** results);
  std::string NextToken();
  static void OnResponse(GDBusConnection*, const char*, const char* path, const char*, const char*, GVariant* params,
                         gpointer self);
  static void OnClosed(GDBusConnection*, const char*, const char*, const char*, const char*, GVariant*, gpointer self);
  std::string ReadToken() const;
  void SaveToken(const std::string& token) const;

  // Whether a command may go now; logs, once, why commands are dropped while asking.
  bool ReadyLocked();
  void Notify(const char* method, GVariant* args);
  void KeysymLocked(uint32_t keysym, bool down);

  GDBusConnection* bus_ = nullptr;
  const uint32_t version_;
  const std::string tokenPath_;
  GMainContext* context_ = nullptr;
  std::atomic<bool> stop_{false};
  std::vector<Response> responses_;  // the thread's own, bounded
  std::string session_;              // set before state_ becomes kStarted
  unsigned tokens_ = 0;
  int attempt_ = 0;

  std::mutex mu_;
  std::atomic<State> state_{State::kAsking};
  bool toldDropping_ = false;
  bool toldFailing_ = false;
  bool kdeBackend_ = false;  // KDE's backend serves the portal
  wayland::Keymap keymap_;
  wayland::WheelNotches wheel_;
  std::thread thread_;
};

}  // namespace orvane::input::portal
