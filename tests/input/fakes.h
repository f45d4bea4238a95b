#pragma once
// A recording input sink and a fake clock that write into one event log, so a test sees
// injected events and pauses in their order.
#include <algorithm>
#include <cstdio>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "input/input_sink.h"
#include "support/clock.h"

namespace orvane::input::testing {

class EventLog {
 public:
  void Add(std::string e) {
    std::lock_guard lock(mu_);
    events_.push_back(std::move(e));
  }
  // Empties the log as it returns it, so the next call shows just what happened since.
  std::vector<std::string> Take() {
    std::lock_guard lock(mu_);
    return std::exchange(events_, {});
  }

 private:
  std::mutex mu_;
  std::vector<std::string> events_;
};

class FakeClock final : public Clock {
 public:
  explicit FakeClock(EventLog& log) : log_(log) {}
  TimePoint Now() override { return now_; }
  // A zero or negative pause is logged as a yield and leaves the time alone; a positive one moves
  // the time on at once.
  void Sleep(Duration d) override {
    if (d <= Duration::zero()) {
      log_.Add("yield");
      return;
    }
    now_ += d;
    // The cast drops fractions, so 1500 microseconds would read "sleep 1ms".
    log_.Add("sleep " + std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(d).count()) + "ms");
  }

 private:
  EventLog& log_;
  TimePoint now_{};
};

// The scan code the fake layout gives a virtual key.
inline uint16_t FakeScan(uint8_t vk) { return static_cast<uint16_t>(vk) + 1000; }

// Used by the sink and by the expectation helpers, so both sides share one format: key 17 pressed
// gives "down 17 scan 1017".
inline std::string KeyEventText(bool up, uint16_t vk, bool extended) {
  return std::string(up ? "up " : "down ") + std::to_string(vk) + " scan " +
         std::to_string(FakeScan(static_cast<uint8_t>(vk & 0xFF))) + (extended ? " ext" : "");
}
inline std::string Down(uint16_t vk) { return KeyEventText(false, vk, false); }
inline std::string Up(uint16_t vk) { return KeyEventText(true, vk, false); }
inline std::string DownX(uint16_t vk) { return KeyEventText(false, vk, true); }
inline std::string UpX(uint16_t vk) { return KeyEventText(true, vk, true); }

// A desktop of width x height positions whose cursor the system clamps to the screen.
class RecordingSink final : public InputSink {
 public:
  explicit RecordingSink(EventLog& log) : log_(log) {}

  // Cursor model and layout, set by tests.
  int32_t x = 500, y = 500;
  int32_t width = 1920, height = 1080;
  uint32_t dpi = 96;
  bool frozen = false;  // cursor writes take no effect
  // Looked up before the built-in layout; a value of -1 removes a key.
  std::map<char, int16_t> layoutOverrides;
  int reads = 0, dpiQueries = 0;

  bool readRefused = false;  // the system refuses cursor reads
  bool relative = false;     // no readable cursor: moves come through MoveBy

  bool ReadsCursor() override { return !relative; }
  void MoveBy(int32_t dx, int32_t dy) override { log_.Add("by " + std::to_string(dx) + "," + std::to_string(dy)); }

  std::optional<CursorPosition> CursorPos() override {
    ++reads;
    if (readRefused) return std::nullopt;
    return CursorPosition{x, y};
  }
  void SetCursorPos(int32_t nx, int32_t ny) override {
    log_.Add("set " + std::to_string(nx) + "," + std::to_string(ny));
    if (frozen) return;
    x = std::clamp(nx, 0, width - 1);
    y = std::clamp(ny, 0, height - 1);
  }
  uint32_t PointerDpi() override {
    ++dpiQueries;
    return dpi;
  }
  void Button(MouseButton b, bool down) override {
    const char* name = b == MouseButton::Left ? "left" : b == MouseButton::Right ? "right" : "middle";
    log_.Add(std::string(name) + (down ? " down" : " up"));
  }
  void Wheel(bool horizontal, int32_t amount) override {
    log_.Add(std::string(horizontal ? "hwheel " : "wheel ") + std::to_string(amount));
  }
  void Key(uint16_t vk, uint16_t scan, bool up, bool extended) override {
    if (scan != FakeScan(static_cast<uint8_t>(vk & 0xFF))) {
      log_.Add("wrong scan code " + std::to_string(scan) + " for " + std::to_string(vk));
    }
    log_.Add(KeyEventText(up, vk, extended));
  }
  void Unicode(const std::vector<uint16_t>& units) override {
    std::string e = "unicode";
    for (uint16_t u : units) {
      char buf[8];
      std::snprintf(buf, sizeof buf, " %04X", u);
      e += buf;
    }
    log_.Add(e);
  }
  void LegacyKey(uint8_t vk, bool up) override {
    log_.Add("legacy " + std::to_string(vk) + (up ? " up" : " down"));
  }
  // A US layout: letters, digits and the unshifted punctuation keys.
  int16_t LayoutKey(char c) override {
    if (auto it = layoutOverrides.find(c); it != layoutOverrides.end()) return it->second;
    if (c >= 'a' && c <= 'z') return static_cast<int16_t>(c - 'a' + 'A');
    if (c >= 'A' && c <= 'Z') return static_cast<int16_t>(0x100 | c);
    if (c >= '0' && c <= '9') return c;
    static const std::map<char, int16_t> punct = {{';', 0xBA}, {'=', 0xBB}, {',', 0xBC}, {'-', 0xBD},
                                                  {'.', 0xBE}, {'/', 0xBF}, {'`', 0xC0}, {'[', 0xDB},
                                                  {'\\', 0xDC}, {']', 0xDD}, {'\'', 0xDE}, {' ', 0x20}};
    if (auto it = punct.find(c); it != punct.end()) return it->second;
    return -1;
  }
  uint16_t ScanCode(uint8_t vk) override { return FakeScan(vk); }

 private:
  EventLog& log_;
};

}  // namespace orvane::input::testing
