#pragma once
// The input sink on KWin (KDE Plasma's Wayland compositor): its org_kde_kwin_fake_input
// carries relative motion, buttons, the wheel and bare key codes, which KWin reads through
// its own keyboard layout. KWin offers it only to a program whose menu entry asks for it
// (X-KDE-Wayland-Interfaces) and names it by its absolute path. Keys go as the key codes of
// KWin's own layout, read from the keyboard map it hands every client (a US layout's until
// one arrives); a run of characters that layout cannot type with Shift at most is pasted
// through the clipboard (wayland/paste_text.h), or, with no clipboard to use, dropped, the
// first one logged. The compositor tells no client where the pointer is, so the sink takes
// relative moves only.
// Every use of the connection is serialised by the sink's own lock.
#include <array>
#include <memory>
#include <mutex>

#include "input/input_sink.h"
#include "input/wayland/keymap.h"
#include "input/wayland/layout_keys.h"
#include "input/wayland/paste_text.h"
#include "input/wayland/wayland_connection.h"
#include "input/wayland/wheel_notches.h"

struct org_kde_kwin_fake_input;
struct wl_seat;

namespace orvane::input::kwin {

// The largest motion sent in one event, either way.
inline constexpr int32_t kMaxMotionStep = 1 << 20;
class KwinInputSink final : public InputSink {
 public:
  static bool Offered(const wayland::WaylandConnection& connection);
  // Binds the fake input on the connection, which must offer it (Offered); what the layout
  // cannot type goes through the clipboard, where there is one.
  KwinInputSink(std::unique_ptr<wayland::WaylandConnection> connection,
                std::unique_ptr<wayland::PasteClipboard> clipboard);
  ~KwinInputSink() override;
  KwinInputSink(const KwinInputSink&) = delete;
  KwinInputSink& operator=(const KwinInputSink&) = delete;

  std::optional<CursorPosition> CursorPos() override { return std::nullopt; }
  void SetCursorPos(int32_t, int32_t) override {}
  bool ReadsCursor() override { return false; }
  void MoveBy(int32_t dx, int32_t dy) override;
  uint32_t PointerDpi() override { return 96; }
  void Button(MouseButton button, bool down) override;
  void Wheel(bool horizontal, int32_t amount) override;
  void Key(uint16_t vk, uint16_t scan, bool up, bool extended) override;
  // Each character the layout types, Shift held for those on a key's second level; runs of
  // the others pasted.
  void Unicode(const std::vector<uint16_t>& units) override;
  void LegacyKey(uint8_t vk, bool up) override;
  int16_t LayoutKey(char c) override;
  uint16_t ScanCode(uint8_t vk) override;

 private:
  bool UsableLocked() const { return !failed_; }
  void KeyEventLocked(uint16_t vk, bool up);
  // The key that types the keysym in KWin's layout (unshifted or with Shift).
  std::optional<wayland::LayoutKey> FindLocked(uint32_t keysym);
  void FlushLocked();
  void TapLocked(uint32_t code);
  // Pastes the characters through the clipboard with Ctrl+V, the clipboard put back after.
  // Pastes the characters; whether a target read them.
  bool PasteLocked(std::u32string_view chars);

  std::mutex mu_;
  std::unique_ptr<wayland::WaylandConnection> connection_;
  org_kde_kwin_fake_input* input_ = nullptr;
  bool keys_ = false;  // the bound version carries keys
  wl_seat* seat_ = nullptr;
  wayland::Keymap keymap_;           // the US layout's key codes, until KWin's map comes
  wayland::LayoutKeys layout_;  // KWin's, read from a keyboard that never has the focus
  wayland::WheelNotches wheel_;
  std::unique_ptr<wayland::PasteClipboard> clipboard_;
  bool droppedLogged_ = false;
  bool refusedLogged_ = false;
  bool failed_ = false;
};

}  // namespace orvane::input::kwin
