#include "input/x11/input_sink_x11.h"

#include <X11/XKBlib.h>
#include <X11/extensions/XTest.h>

#include <algorithm>
#include <cstdlib>

#include "input/x11/keysym_table.h"
#include "support/x11/x11_errors.h"
#include "support/log.h"

namespace orvane::input::x11 {

X11InputSink::X11InputSink(const char* displayName) {
  ::orvane::x11::InstallErrorLogger();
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
  XCloseDisplay(dpy_);
}

std::optional<CursorPosition> X11InputSink::CursorPos() {
  std::lock_guard lock(mu_);
  if (dpy_ == nullptr) return std::nullopt;
  Window rootRet, child;
  int rx = 0, ry = 0, wx, wy;
  unsigned int mask;
  if (!XQueryPointer(dpy_, root_, &rootRet, &child, &rx, &ry, &wx, &wy, &mask)) return std::nullopt;
  return CursorPosition{rx, ry};
}

void X11InputSink::SetCursorPos(int32_t x, int32_t y) {
  std::lock_guard lock(mu_);
  if (dpy_ == nullptr) return;
  XTestFakeMotionEvent(dpy_, -1, x, y, CurrentTime);
  XFlush(dpy_);
}

uint32_t X11InputSink::ForegroundDpi() { return 96; }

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
