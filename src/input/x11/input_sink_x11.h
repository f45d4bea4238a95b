#pragma once
// The input sink over X11: XTest for buttons, wheel, keys and motion, XQueryPointer for the
// cursor, the keyboard mapping for the layout look-ups. The sink owns one connection to the
// display and serialises every use of it with its own lock.
//
// A cursor read costs a round trip to the X server, and a move reads the cursor before and
// after its write. So the sink keeps the position its last read returned, moves it with its
// own writes (held inside the screen, as the server holds the pointer), and answers reads
// from it while nothing else can have moved the pointer: it listens to the raw motion of
// every input device (XInput 2), and any motion that is not one of its own moves coming
// back (a real mouse, another program's injected motion) drops the kept position. So does
// the passing of kCursorKeptFor since the last read from the server: warps by other
// programs make no raw motion, and the server may hold the pointer tighter than the screen
// (a confining grab, a barrier), so neither goes unseen for longer. Without XInput 2 every
// read asks the server.
#include <X11/Xlib.h>

#include <array>
#include <chrono>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "input/input_sink.h"
#include "support/x11/monitors_x11.h"

namespace orvane::input::x11 {

// A wheel turn of this amount is one click of the wheel buttons.
inline constexpr int32_t kWheelClick = 120;
// Clicks sent for one wheel call at most (a larger turn would flood the server).
inline constexpr int64_t kMaxWheelClicks = 1000;
// Keycodes without symbols that typing borrows, at most.
inline constexpr std::size_t kMaxSpareKeycodes = 8;
// How long a cursor position read from the server answers later reads, at most: several
// flush periods, so a stream of moves reads the server once per move.
inline constexpr std::chrono::milliseconds kCursorKeptFor{50};
// Own moves whose raw motion has not come back yet, at most (more: the oldest is forgotten,
// and its motion, when it comes, drops the kept position).
inline constexpr std::size_t kMaxOwnMoves = 64;
// A cursor read this soon after the sink's own move, with no read between, reads no events.
inline constexpr std::chrono::milliseconds kReadAfterMove{1};

// The hint written when the cursor stays in place through many writes.
extern const std::vector<std::string> kX11StillCursorHint;

class X11InputSink final : public InputSink {
 public:
  // Opens a connection to `displayName` (nullptr: $DISPLAY). Without a display or without
  // the XTest extension the reason is logged once and every call does nothing (the cursor
  // reads as 0,0).
  explicit X11InputSink(const char* displayName = nullptr);
  ~X11InputSink() override;
  X11InputSink(const X11InputSink&) = delete;
  X11InputSink& operator=(const X11InputSink&) = delete;

  bool Ready() const { return dpy_ != nullptr; }
  // Whether the server reports raw motion, so reads may be answered from the kept position.
  bool KeepsCursor() const { return xiOpcode_ != 0; }
  // Returns once the server has handled everything sent so far.
  void Sync();

  std::optional<CursorPosition> CursorPos() override;
  void SetCursorPos(int32_t x, int32_t y) override;
  // X reports no per-window scale to an input client: always 96 (scale 1).
  uint32_t PointerDpi() override;
  void Button(MouseButton button, bool down) override;
  // Whole clicks of buttons 4/5 (vertical) or 6/7 (horizontal); the part of a turn short
  // of a click is kept for the next call on the same axis.
  void Wheel(bool horizontal, int32_t amount) override;
  void Key(uint16_t vk, uint16_t scan, bool up, bool extended) override;
  // Each character is tapped on the key that carries it unshifted, or else on a spare
  // keycode bound to its keysym. Spare bindings are reused in turn and all removed again
  // when the sink ends; a binding stays in place after its tap so that a client reading the
  // keyboard mapping late still sees the character it was sent.
  void Unicode(const std::vector<uint16_t>& units) override;
  void LegacyKey(uint8_t vk, bool up) override;
  int16_t LayoutKey(char c) override;
  uint16_t ScanCode(uint8_t vk) override;

 private:
  void ListenForMotion();
  // Reads the events that have arrived without waiting; motion not of this sink's own moves
  // drops the kept position.
  void ReadEventsLocked();
  void HandleEventLocked();
  void KeyEventLocked(uint16_t vk, bool up);
  void TapKeysymLocked(KeySym ks);
  KeyCode BindSpareLocked(KeySym ks);
  KeySym LevelSymLocked(KeyCode kc, int level);

  std::mutex mu_;
  Display* dpy_ = nullptr;
  Window root_ = 0;
  std::array<int64_t, 2> wheelRem_{};  // vertical, horizontal
  struct Spare {
    KeyCode code;
    KeySym bound;
  };
  std::vector<Spare> spares_;
  std::size_t nextSpare_ = 0;
  bool noSpareLogged_ = false;
  std::map<uint16_t, KeyCode> heldOnSpare_;  // virtual keys pressed on a spare keycode
  int xiOpcode_ = 0;                         // 0: no raw motion, every read asks the server
  std::optional<CursorPosition> kept_;
  std::chrono::steady_clock::time_point keptAt_;  // when the server was last asked
  int width_ = 0, height_ = 0;                    // the screen's size
  std::vector<::orvane::x11::ScreenMonitor> monitors_;  // where the pointer can be, from RandR
  int randrBase_ = -1;                            // RandR's first event, -1 without it
  std::deque<CursorPosition> ownMoves_;  // targets as sent, oldest first
  bool justMoved_ = false;               // no cursor read since the last own move
  std::chrono::steady_clock::time_point movedAt_;
};

}  // namespace orvane::input::x11
