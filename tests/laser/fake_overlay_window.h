#pragma once
// A recording OverlayWindow: keeps the calls in order and the window's resulting state.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "laser/overlay_window.h"
#include "laser/placement.h"

namespace orvane::laser {

class FakeOverlayWindow : public OverlayWindow {
 public:
  struct Call {
    std::string what;  // "create", "place", "hide", "repaint", "pump"
    int32_t left = 0, top = 0;
    uint32_t flags = 0;
  };

  struct Size {
    int32_t width = 0, height = 0;
  };
  // The one primary monitor at (0,0), unless `monitors` lists some.
  Size screen{1920, 1080};
  std::vector<Monitor> monitors;
  int failCreates = 0;  // this many creations fail before one succeeds

  bool exists = false;
  bool visible = false;
  int32_t left = 0, top = 0;
  std::vector<Call> calls;
  std::function<void()> displayChange;

  std::vector<Monitor> Monitors() override {
    if (!monitors.empty()) return monitors;
    return {Monitor{"primary", "Built-in", {0, 0, screen.width, screen.height}, true, false}};
  }
  bool Create(int32_t l, int32_t t, std::function<void()> onDisplayChange) override {
    calls.push_back({"create", l, t, 0});
    if (exists) return true;
    if (failCreates > 0) {
      --failCreates;
      return false;
    }
    exists = true;
    left = l;
    top = t;
    displayChange = std::move(onDisplayChange);
    return true;
  }
  void Place(int32_t l, int32_t t, uint32_t flags) override {
    calls.push_back({"place", l, t, flags});
    left = l;
    top = t;
    if (flags & kPlaceShowWindow) visible = true;
  }
  void Hide() override {
    calls.push_back({"hide"});
    visible = false;
  }
  void Repaint() override { calls.push_back({"repaint"}); }
  void PumpMessages() override { calls.push_back({"pump"}); }

  // The display's resolution changes to width x height.
  void ChangeDisplay(int32_t width, int32_t height) {
    screen = {width, height};
    if (displayChange) displayChange();
  }
  // The monitors become `now`.
  void ChangeMonitors(std::vector<Monitor> now) {
    monitors = std::move(now);
    if (displayChange) displayChange();
  }
};

}  // namespace orvane::laser
