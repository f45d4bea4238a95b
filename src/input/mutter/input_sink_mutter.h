#pragma once
// The input sink on GNOME's compositor (Mutter): one org.gnome.Mutter.RemoteDesktop session
// on a session-bus connection of the sink's own, kept for the program's life (Mutter ends a
// session when its connection goes). It carries relative motion, buttons, wheel notches and
// keysyms, which Mutter types through its current layout. Mutter drops a character that
// layout lacks (é on a US layout, emoji), so a run of such characters is pasted through the
// session's clipboard instead (wayland/paste_text.h), the layout read from the keyboard map
// Mutter hands every Wayland client (a US layout's until one arrives). Mutter makes its virtual devices at the
// first event of each kind, so the sink sends a still motion and a Shift tap at start. The
// calls go without waiting for replies, in order; the compositor tells no client where the
// pointer is, so the sink takes relative moves only. A session GNOME closes (the user
// stopping it from the top bar) is logged, and the sink does nothing from then on.
#include <gio/gio.h>

#include <array>
#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "input/input_sink.h"
#include "input/mutter/clipboard_mutter.h"
#include "input/wayland/keymap.h"
#include "input/wayland/layout_keys.h"
#include "input/wayland/wayland_connection.h"
#include "input/wayland/wheel_notches.h"

namespace orvane::input::mutter {

// Whether Mutter's remote desktop service is on the bus.
bool Offered(GDBusConnection* bus);

class MutterInputSink final : public InputSink {
 public:
  // Starts a session on the bus (the sink takes the reference); Ready() is false, with the
  // reason logged, when Mutter refuses. The Wayland connection, where there is one, tells
  // the layout.
  MutterInputSink(GDBusConnection* bus, std::unique_ptr<wayland::WaylandConnection> wayland);
  ~MutterInputSink() override;
  MutterInputSink(const MutterInputSink&) = delete;
  MutterInputSink& operator=(const MutterInputSink&) = delete;

  // Whether a session runs: started, and not closed by GNOME since (which is logged).
  bool Ready() const { return !session_.empty() && !closed_; }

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
  // Sends the session's method without waiting for its reply.
  void Notify(const char* method, GVariant* args);
  void KeysymLocked(uint32_t keysym, bool down);
  // Whether Mutter's layout types the keysym with Shift at most.
  bool TypesLocked(uint32_t keysym);
  // Pastes the characters through the clipboard with Ctrl+V, the clipboard put back after.
  // Pastes the characters; whether a target read them.
  bool PasteLocked(std::u32string_view chars);

  static void OnClosed(GDBusConnection*, const char*, const char*, const char*, const char*, GVariant*, gpointer self);

  std::mutex mu_;
  GDBusConnection* bus_ = nullptr;
  std::string session_;  // the session's object path; empty when there is none
  std::atomic<bool> closed_{false};
  GMainContext* context_ = nullptr;  // the Closed signal's, with the thread that waits for it
  guint closedSignal_ = 0;
  std::atomic<bool> stop_{false};
  std::thread thread_;
  wayland::Keymap keymap_;
  std::unique_ptr<wayland::WaylandConnection> wayland_;
  wl_seat* seat_ = nullptr;
  wayland::LayoutKeys layout_;  // Mutter's, read from a keyboard that never has the focus
  std::unique_ptr<MutterClipboard> clipboard_;
  wayland::WheelNotches wheel_;
};

}  // namespace orvane::input::mutter
