#include "input/x11/input_sink_x11.h"

#include <X11/XKBlib.h>
#include <X11/extensions/XInput2.h>
#include <X11/extensions/XTest.h>

#include <algorithm>
#include <cstdlib>
#include <utility>

#include "input/x11/keysym_table.h"
#include "support/x11/x11_errors.h"
#include "support/log.h"

namespace orvane::input::x11 {

const std::vector<std::string> kX11StillCursorHint = {
    "WARNING: Movement events are arriving, but the X server's cursor is not moving.",
    "ACTION: Close the menu, screen lock or other program that holds the pointer; "
    "while another program holds it, the X server keeps it in place."};

X11InputSink::X11InputSink(const char* displayName) {
  ::orvane::x11::InstallErrorLogger();
  // The overlay's thread may be setting up its own connection at the same time.
  std::lock_guard extensions(::orvane::x11::ExtensionMutex());
  Display* dpy = XOpenDisplay(displayName);
  if (dpy == nullptr) {
    const char* name = displayName != nullptr ? displayName : std::getenv("DISPLAY");
    log::Printf("input: cannot open X display %s; pointer and keyboard commands do nothing",
                name != nullptr ? name : "(DISPLAY not set)");
    return;
  }
  int ev, err, major, minor;
  if (!XTestQueryExtension(dpy, &ev, &err, &major, &minor)) {
    log::Line("input: the X server has no XTEST extension; pointer and keyboard commands do nothing");
    XCloseDisplay(dpy);
    return;
  }
  dpy_ = dpy;
  root_ = DefaultRootWindow(dpy_);
  // Keep injecting while another client grabs the server.
  XTestGrabControl(dpy_, True);
  ListenForMotion();

  int minCode = 0, maxCode = 0, perCode = 0;
  XDisplayKeycodes(dpy_, &minCode, &maxCode);
  KeySym* map = XGetKeyboardMapping(dpy_, static_cast<KeyCode>(minCode), maxCode - minCode + 1, &perCode);
  if (map != nullptr) {
    for (int code = maxCode; code >= minCode && spares_.size() < kMaxSpareKeycodes; --code) {
      bool empty = true;
      for (int i = 0; i < perCode; ++i) empty = empty && map[(code - minCode) * perCode + i] == NoSymbol;
      if (empty) spares_.push_back({static_cast<KeyCode>(code), NoSymbol});
    }
    XFree(map);
  }
}

X11InputSink::~X11InputSink() {
  std::lock_guard lock(mu_);
  if (dpy_ == nullptr) return;
  for (const auto& s : spares_) {
    if (s.bound == NoSymbol) continue;
    KeySym none = NoSymbol;
    XChangeKeyboardMapping(dpy_, s.code, 1, &none, 1);
  }
  std::lock_guard extensions(::orvane::x11::ExtensionMutex());
  XCloseDisplay(dpy_);
}

void X11InputSink::ListenForMotion() {
  int opcode = 0, ev, err;
  if (!XQueryExtension(dpy_, "XInputExtension", &opcode, &ev, &err)) return;
  // Raw events reach every client that asks from version 2.1 on, grabs or not.
  int major = 2, minor = 2;
  if (XIQueryVersion(dpy_, &major, &minor) != Success || (major == 2 && minor < 1)) return;
  unsigned char bits[XIMaskLen(XI_LASTEVENT)] = {};
  XISetMask(bits, XI_RawMotion);
  XIEventMask mask{XIAllDevices, static_cast<int>(sizeof bits), bits};
  if (XISelectEvents(dpy_, root_, &mask, 1) != Success) return;
  xiOpcode_ = opcode;
  // The screen's size and its monitors, kept up to date by their changes.
  XSelectInput(dpy_, root_, StructureNotifyMask);
  randrBase_ = ::orvane::x11::SelectMonitorChanges(dpy_, root_);
  XWindowAttributes attrs;
  if (XGetWindowAttributes(dpy_, root_, &attrs)) {
    width_ = attrs.width;
    height_ = attrs.height;
  }
  monitors_ = ::orvane::x11::ReadMonitors(dpy_);
}

void X11InputSink::ReadEventsLocked() {
  // The events already queued (read along with a reply), then one read from the connection
  // and what it brought: reading until the connection is found empty would cost a system
  // call more each time, and what arrives after the read is seen at the next one.
  const auto drain = [this] {
    while (XEventsQueued(dpy_, QueuedAlready) > 0) HandleEventLocked();
  };
  drain();
  if (XEventsQueued(dpy_, QueuedAfterReading) > 0) drain();
}

void X11InputSink::HandleEventLocked() {
  XEvent ev;
  XNextEvent(dpy_, &ev);
  if (ev.type == ConfigureNotify && ev.xconfigure.window == root_) {
    width_ = ev.xconfigure.width;
    height_ = ev.xconfigure.height;
    monitors_ = ::orvane::x11::ReadMonitors(dpy_);
    kept_.reset();
    return;
  }
  if (::orvane::x11::IsMonitorChange(randrBase_, ev)) {
    monitors_ = ::orvane::x11::ReadMonitors(dpy_);
    kept_.reset();
    return;
  }
  XGenericEventCookie& cookie = ev.xcookie;
  if (cookie.type != GenericEvent || cookie.extension != xiOpcode_ || !XGetEventData(dpy_, &cookie)) return;
  const auto* raw = static_cast<const XIRawEvent*>(cookie.data);
  // Each motion comes from its device and again from the master pointer it drives: the
  // device's copy is the one counted.
  if (cookie.evtype == XI_RawMotion && raw->deviceid == raw->sourceid) {
    // An own move comes back as one raw motion carrying its target, both axes as sent.
    bool own = false;
    if (!ownMoves_.empty() && raw->valuators.mask_len > 0 && XIMaskIsSet(raw->valuators.mask, 0) &&
        XIMaskIsSet(raw->valuators.mask, 1)) {
      const CursorPosition& next = ownMoves_.front();
      own = raw->raw_values[0] == next.x && raw->raw_values[1] == next.y;
    }
    if (own) ownMoves_.pop_front();
    else kept_.reset();
  }
  XFreeEventData(dpy_, &cookie);
}

std::optional<CursorPosition> X11InputSink::CursorPos() {
  std::lock_guard lock(mu_);
  if (dpy_ == nullptr) return std::nullopt;
  const auto now = std::chrono::steady_clock::now();
  if (xiOpcode_ != 0) {
    // Right after the sink's own move (the read that checks where it went) there is nothing
    // new to read yet: its motion comes back later, and other motion is seen at the next read.
    const bool rightAfterMove = std::exchange(justMoved_, false) && now - movedAt_ < kReadAfterMove;
    if (!rightAfterMove) ReadEventsLocked();
    if (kept_ && now - keptAt_ < kCursorKeptFor) return *kept_;
  }
  Window rootRet, child;
  int rx = 0, ry = 0, wx, wy;
  unsigned int mask;
  if (!XQueryPointer(dpy_, root_, &rootRet, &child, &rx, &ry, &wx, &wy, &mask)) return std::nullopt;
  if (xiOpcode_ != 0) {
    kept_ = CursorPosition{rx, ry};
    keptAt_ = now;
  }
  return CursorPosition{rx, ry};
}

void X11InputSink::SetCursorPos(int32_t x, int32_t y) {
  std::lock_guard lock(mu_);
  if (dpy_ == nullptr) return;
  XTestFakeMotionEvent(dpy_, -1, x, y, CurrentTime);
  XFlush(dpy_);
  if (xiOpcode_ == 0) return;
  justMoved_ = true;
  movedAt_ = std::chrono::steady_clock::now();
  if (ownMoves_.size() >= kMaxOwnMoves) ownMoves_.pop_front();
  // The request carries each coordinate in 16 bits; the raw motion reports them so.
  const CursorPosition sent{static_cast<int16_t>(x), static_cast<int16_t>(y)};
  ownMoves_.push_back(sent);
  // The server puts the pointer at the target, held inside the screen and off the gaps
  // between its monitors. It may hold it tighter (a confining grab, a barrier): the kept
  // position keeps the age of the read it came from, so the server is asked again within
  // kCursorKeptFor either way.
  if (!kept_ || std::chrono::steady_clock::now() - keptAt_ >= kCursorKeptFor || width_ <= 0 || height_ <= 0) {
    kept_.reset();
    return;
  }
  const CursorPosition onScreen{std::clamp(sent.x, 0, width_ - 1), std::clamp(sent.y, 0, height_ - 1)};
  const ::orvane::x11::Point held = ::orvane::x11::ConfineToMonitors({onScreen.x, onScreen.y}, monitors_);
  kept_ = CursorPosition{held.x, held.y};
}

void X11InputSink::Sync() {
  std::lock_guard lock(mu_);
  if (dpy_ != nullptr) XSync(dpy_, False);
}

uint32_t X11InputSink::PointerDpi() { return 96; }

void X11InputSink::Button(MouseButton button, bool down) {
  unsigned int b = button == MouseButton::Right ? 3 : button == MouseButton::Middle ? 2 : 1;
  std::lock_guard lock(mu_);
  if (dpy_ == nullptr) return;
  XTestFakeButtonEvent(dpy_, b, down ? True : False, CurrentTime);
  XFlush(dpy_);
}

void X11InputSink::Wheel(bool horizontal, int32_t amount) {
  std::lock_guard lock(mu_);
  if (dpy_ == nullptr || amount == 0) return;
  int64_t& rem = wheelRem_[horizontal ? 1 : 0];
  rem += amount;
  int64_t clicks = rem / kWheelClick;
  rem -= clicks * kWheelClick;
  // Vertical: positive turns away from the user (4, up); horizontal: positive tilts right (7).
  unsigned int b = horizontal ? (clicks > 0 ? 7 : 6) : (clicks > 0 ? 4 : 5);
  int64_t n = std::min<int64_t>(clicks < 0 ? -clicks : clicks, kMaxWheelClicks);
  for (int64_t i = 0; i < n; ++i) {
    XTestFakeButtonEvent(dpy_, b, True, CurrentTime);
    XTestFakeButtonEvent(dpy_, b, False, CurrentTime);
  }
  XFlush(dpy_);
}

KeySym X11InputSink::LevelSymLocked(KeyCode kc, int level) { return XkbKeycodeToKeysym(dpy_, kc, 0, level); }

KeyCode X11InputSink::BindSpareLocked(KeySym ks) {
  for (const auto& s : spares_) {
    if (s.bound == ks) return s.code;
  }
  if (spares_.empty()) {
    if (!noSpareLogged_) log::Line("input: no free keycode to type characters missing from the keyboard map");
    noSpareLogged_ = true;
    return 0;
  }
  Spare& s = spares_[nextSpare_++ % spares_.size()];
  // The same symbol on both levels, so Shift or Caps Lock cannot change the character.
  KeySym syms[2] = {ks, ks};
  XChangeKeyboardMapping(dpy_, s.code, 2, syms, 1);
  XSync(dpy_, False);
  s.bound = ks;
  return s.code;
}

void X11InputSink::KeyEventLocked(uint16_t vk, bool up) {
  KeySym ks = KeysymForVk(vk);
  if (ks == NoSymbol) return;
  KeyCode kc = 0;
  if (auto it = heldOnSpare_.find(vk); it != heldOnSpare_.end()) {
    kc = it->second;
    if (up) heldOnSpare_.erase(it);
  } else {
    kc = XKeysymToKeycode(dpy_, ks);
    if (kc == 0 && !up) {
      kc = BindSpareLocked(ks);
      if (kc != 0) heldOnSpare_[vk] = kc;
    }
  }
  if (kc == 0) return;
  XTestFakeKeyEvent(dpy_, kc, up ? False : True, CurrentTime);
  XFlush(dpy_);
}

void X11InputSink::Key(uint16_t vk, uint16_t, bool up, bool) {
  std::lock_guard lock(mu_);
  if (dpy_ != nullptr) KeyEventLocked(vk, up);
}

void X11InputSink::LegacyKey(uint8_t vk, bool up) {
  std::lock_guard lock(mu_);
  if (dpy_ != nullptr) KeyEventLocked(vk, up);
}

void X11InputSink::TapKeysymLocked(KeySym ks) {
  KeyCode kc = XKeysymToKeycode(dpy_, ks);
  if (kc == 0 || LevelSymLocked(kc, 0) != ks) kc = BindSpareLocked(ks);
  if (kc == 0) return;
  XTestFakeKeyEvent(dpy_, kc, True, CurrentTime);
  XTestFakeKeyEvent(dpy_, kc, False, CurrentTime);
  XFlush(dpy_);
}

void X11InputSink::Unicode(const std::vector<uint16_t>& units) {
  std::lock_guard lock(mu_);
  if (dpy_ == nullptr) return;
  for (std::size_t i = 0; i < units.size(); ++i) {
    char32_t cp = units[i];
    if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < units.size() && units[i + 1] >= 0xDC00 && units[i + 1] <= 0xDFFF) {
      cp = 0x10000 + ((cp - 0xD800) << 10) + (units[i + 1] - 0xDC00);
      ++i;
    }
    KeySym ks = KeysymForCodePoint(cp);  // a lone surrogate has none
    if (ks != NoSymbol) TapKeysymLocked(ks);
  }
}

int16_t X11InputSink::LayoutKey(char c) {
  std::lock_guard lock(mu_);
  if (dpy_ == nullptr) return -1;
  auto byte = static_cast<unsigned char>(c);
  if (byte >= 0x80) return -1;  // not a character on its own
  KeySym ks = KeysymForCodePoint(byte);
  if (ks == NoSymbol) return -1;
  KeyCode kc = XKeysymToKeycode(dpy_, ks);
  if (kc == 0) return -1;
  KeySym base = LevelSymLocked(kc, 0);
  uint16_t vk = VkForKeysym(base);
  if (vk == 0) return -1;
  bool shifted = base != ks && LevelSymLocked(kc, 1) == ks;
  // LayoutKey's form: the virtual key in the low byte, Shift as bit 0 of the high byte.
  return static_cast<int16_t>(vk | (shifted ? 0x100 : 0));
}

uint16_t X11InputSink::ScanCode(uint8_t vk) {
  std::lock_guard lock(mu_);
  if (dpy_ == nullptr) return 0;
  KeySym ks = KeysymForVk(vk);
  return ks == NoSymbol ? 0 : XKeysymToKeycode(dpy_, ks);
}

}  // namespace orvane::input::x11
