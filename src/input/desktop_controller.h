#pragma once
// The desktop input controller: relative motion with gain and sub-pixel remainders, wheel
// scrolling with fractional remainders, clicks, dragging and the keyboard operations.
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "input/brightness.h"
#include "input/button_generations.h"
#include "input/controller.h"
#include "input/desktop.h"
#include "input/pointer.h"

namespace orvane::input {

// Every Move delta is multiplied by this, and by the scale factor of the cursor's monitor,
// before it is accumulated.
inline constexpr double kMotionGain = 5;
// How far short of a whole position a motion remainder may be and still move by it.
inline constexpr double kWholeSlack = 1e-9;
// The hint is written when this many cursor writes in a row left the cursor in place.
inline constexpr int64_t kNoMoveThreshold = 12;
// Accumulated motion is held within this many positions either way (more than any
// desktop is wide), so a step always fits the cursor arithmetic; NaN adds nothing.
inline constexpr double kMaxMotion = 2147483648.0;

// Whole wheel notches one Scroll sends at most on each axis; more is dropped, not carried
// over. A phone's fling comes to a few notches per flush of its input queue, while one
// protocol line can ask for a billion, each a wheel event (on X11 a press and release of
// a wheel button) the desktop has to handle.
inline constexpr int64_t kMaxScrollNotches = 20;

// The hint where the platform knows no better one.
extern const std::vector<std::string> kStillCursorHint;

class DesktopController final : public Controller {
 public:
  // `stillCursorHint`: the lines written once the cursor has stayed in place through
  // kNoMoveThreshold writes in a row, telling the user what keeps it there.
  DesktopController(InputSink& sink, Clock& clock, std::unique_ptr<BrightnessChanger> brightness = nullptr,
                    std::vector<std::string> stillCursorHint = kStillCursorHint);

  void Move(double dx, double dy) override;
  void Scroll(double dx, double dy) override;
  void Click(MouseButton button) override;
  void DoubleClick(MouseButton button) override;
  ButtonGeneration ButtonDown(MouseButton button) override;
  void ButtonUp(MouseButton button) override;
  void ReleaseIfLast(MouseButton button, ButtonGeneration pressed) override;
  void ClickCount(MouseButton button, int64_t count) override;
  void KeyTap(const std::string& key) override;
  void Shortcut(const std::vector<std::string>& modifiers, const std::string& key) override;

  // For tests.
  struct Snapshot {
    double remX, remY, scrollRemX, scrollRemY;
    std::optional<MouseButton> heldButton;
    int64_t consecutiveNoMoveWrites;
    bool permissionHintShown;
  };
  Snapshot State();

 private:
  std::unique_ptr<BrightnessChanger> brightness_;
  Desktop desktop_;
  std::vector<std::string> stillCursorHint_;
  // Sends the release that ends a click, with its generation.
  void ReleaseClick(MouseButton button);

  // Held while a button's generation moves on and its event is sent, so the desktop sees
  // presses and releases in generation order. Taken before mu_, never while holding it.
  std::mutex buttonsMu_;
  // Moved on by every press and release, each click's release included.
  ButtonGenerations generations_;
  ClickRelease clickRelease_;

  std::mutex mu_;
  double remX_ = 0;
  double remY_ = 0;
  double scrollRemX_ = 0;
  double scrollRemY_ = 0;
  std::optional<MouseButton> heldButton_;
  int64_t consecutiveNoMoveWrites_ = 0;
  bool permissionHintShown_ = false;
};

}  // namespace orvane::input
