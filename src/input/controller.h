#pragma once
// The abstract input device that dispatch and the input queue drive. No operation reports
// an error; a press tells its generation, so a connection releases only its own press.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "input/mouse_button.h"

namespace orvane::input {

class Controller {
 public:
  virtual ~Controller() = default;

  virtual void Move(double dx, double dy) = 0;
  virtual void Scroll(double dx, double dy) = 0;
  virtual void Click(MouseButton button) = 0;
  virtual void DoubleClick(MouseButton button) = 0;
  // Presses the button; the generation of this press (see ReleaseIfLast).
  virtual ButtonGeneration ButtonDown(MouseButton button) = 0;
  virtual void ButtonUp(MouseButton button) = 0;
  // Releases the button pressed at `pressed` only while no press or release of it, from
  // any connection, has come since.
  virtual void ReleaseIfLast(MouseButton button, ButtonGeneration pressed) = 0;
  virtual void ClickCount(MouseButton button, int64_t count) = 0;
  // A key name or a single character.
  virtual void KeyTap(const std::string& key) = 0;
  virtual void Shortcut(const std::vector<std::string>& modifiers, const std::string& key) = 0;
};

// The desktop controller over this platform's input sink and the real clock. Called once
// per process (by the server runtime's constructor); every connection shares the instance.
std::shared_ptr<Controller> NewController();

}  // namespace orvane::input
