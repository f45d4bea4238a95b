#include "input/desktop_controller.h"

#include <algorithm>
#include <cmath>

#include "input/keyboard.h"
#include "input/numeric.h"
#include "input/pointer.h"
#include "support/log.h"

namespace orvane::input {

namespace {

// rem + delta, held within [-limit, limit]; a sum that is NaN leaves rem as it was.
double Accumulate(double rem, double delta, double limit) {
  double v = rem + delta;
  if (std::isnan(v)) return rem;
  return std::clamp(v, -limit, limit);
}

}  // namespace

const std::vector<std::string> kStillCursorHint = {
    "WARNING: Movement events are arriving, but macOS cursor is not moving.",
    "ACTION: Grant Accessibility to the app running this server (Terminal/iTerm or Orvane.app).",
    "Quick open: open 'x-apple.systempreferences:com.apple.preference.security?Privacy_Accessibility'"};

DesktopController::DesktopController(InputSink& sink, Clock& clock, std::unique_ptr<BrightnessChanger> brightness,
                                     std::vector<std::string> stillCursorHint)
    : brightness_(std::move(brightness)),
      desktop_{sink, clock, brightness_.get()},
      stillCursorHint_(std::move(stillCursorHint)),
      clickRelease_([this](MouseButton button) { ReleaseClick(button); }) {}

void DesktopController::Move(double dx, double dy) {
  std::lock_guard lock(mu_);
  // The scale is a gain like kMotionGain: the remainders are in physical pixels, so slow
  // motion adds up the same in every direction at any DPI.
  const double gain = kMotionGain * ScaleFactor(desktop_.sink.PointerDpi());
  remX_ = Accumulate(remX_, dx * gain, kMaxMotion);
  remY_ = Accumulate(remY_, dy * gain, kMaxMotion);
  // Exact: the remainders are within kMaxMotion, far inside the 64-bit range. A remainder a
  // hair short of a whole position counts as one: the phone's decimal deltas are not exact in
  // binary, and a hundred moves of 0.02 would otherwise come to 9.9999999999999998 and move 9.
  const auto whole = [](double rem) { return static_cast<int64_t>(rem + std::copysign(kWholeSlack, rem)); };
  const int64_t stepX = whole(remX_);
  const int64_t stepY = whole(remY_);
  if (stepX == 0 && stepY == 0) return;
  remX_ -= static_cast<double>(stepX);
  remY_ -= static_cast<double>(stepY);

  // Where the cursor cannot be read the whole step goes as a relative move: the desktop
  // holds the pointer inside its screens, and the still-cursor hint, which needs the
  // position, is not kept.
  if (!desktop_.sink.ReadsCursor()) {
    MovePointerRelative(desktop_, stepX, stepY);
    return;
  }

  // Without a cursor to start from the step is dropped: a guess would warp the cursor.
  std::optional<Point> before = CurrentPointer(desktop_);
  if (!before) return;
  // The read is a 32-bit cursor and the steps are within kMaxMotion: the sums cannot overflow.
  int64_t targetX = before->x + stepX;
  int64_t targetY = before->y + stepY;
  if (!heldButton_) {
    MovePointerAbsolute(desktop_, targetX, targetY);
  } else {
    MovePointerWithButton(desktop_, targetX, targetY);
  }
  std::optional<Point> after = CurrentPointer(desktop_);
  if (!after) return;
  if (*after != *before) {
    consecutiveNoMoveWrites_ = 0;
    return;
  }
  ++consecutiveNoMoveWrites_;
  if (consecutiveNoMoveWrites_ >= kNoMoveThreshold && !permissionHintShown_) {
    permissionHintShown_ = true;
    for (const std::string& line : stillCursorHint_) log::Line(line);
  }
}

void DesktopController::Scroll(double dx, double dy) {
  std::lock_guard lock(mu_);
  constexpr auto limit = static_cast<double>(kMaxWheelSteps);
  scrollRemX_ = Accumulate(scrollRemX_, dx, limit);
  scrollRemY_ = Accumulate(scrollRemY_, dy, limit);
  auto x = static_cast<int64_t>(scrollRemX_);
  auto y = static_cast<int64_t>(scrollRemY_);
  if (x == 0 && y == 0) return;
  scrollRemX_ -= static_cast<double>(x);
  scrollRemY_ -= static_cast<double>(y);
  ScrollBy(desktop_, std::clamp(x, -kMaxScrollNotches, kMaxScrollNotches),
           std::clamp(y, -kMaxScrollNotches, kMaxScrollNotches));
}

// A click presses without the lock (its release always follows) and lets go under it: the
// release is the click's last event, and its generation is what a later owned release
// compares against.
void DesktopController::ReleaseClick(MouseButton button) {
  std::lock_guard buttons(buttonsMu_);
  generations_.Touch(button);
  ReleaseButton(desktop_, button);
}

void DesktopController::Click(MouseButton button) { ClickButton(desktop_, button, clickRelease_); }

void DesktopController::DoubleClick(MouseButton button) { DoubleClickButton(desktop_, button, clickRelease_); }

ButtonGeneration DesktopController::ButtonDown(MouseButton button) {
  std::lock_guard buttons(buttonsMu_);
  {
    std::lock_guard lock(mu_);
    heldButton_ = button;
  }
  ButtonGeneration pressed = generations_.Touch(button);
  PressButton(desktop_, button);
  return pressed;
}

void DesktopController::ButtonUp(MouseButton button) {
  std::lock_guard buttons(buttonsMu_);
  generations_.Touch(button);
  {
    std::lock_guard lock(mu_);
    if (heldButton_ == button) heldButton_.reset();
  }
  ReleaseButton(desktop_, button);
}

void DesktopController::ReleaseIfLast(MouseButton button, ButtonGeneration pressed) {
  std::lock_guard buttons(buttonsMu_);
  if (!generations_.TakeIfLast(button, pressed)) return;
  {
    std::lock_guard lock(mu_);
    if (heldButton_ == button) heldButton_.reset();
  }
  ReleaseButton(desktop_, button);
}

void DesktopController::ClickCount(MouseButton button, int64_t count) {
  ClickButtonCount(desktop_, button, count, clickRelease_);
}

void DesktopController::KeyTap(const std::string& key) { TapKey(desktop_, key); }

void DesktopController::Shortcut(const std::vector<std::string>& modifiers, const std::string& key) {
  PressShortcut(desktop_, modifiers, key);
}

DesktopController::Snapshot DesktopController::State() {
  std::lock_guard lock(mu_);
  return {remX_, remY_, scrollRemX_, scrollRemY_, heldButton_, consecutiveNoMoveWrites_, permissionHintShown_};
}

}  // namespace orvane::input
