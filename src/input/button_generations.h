#pragma once
// A generation per mouse button: every press or release of a button, from any connection,
// moves it on. A connection that pressed a button keeps the generation of its press and
// releases the button at its end only while that is still the last thing done to it, so
// an old connection never lets go of a drag that another phone has started since.
//
// The generations must follow the order in which the desktop sees the events: the caller
// moves a generation on and sends its event under one lock. Otherwise a release from
// another connection could take a newer generation yet reach the desktop before an older
// press, and that press, no longer the last, would never be let go.
#include <array>
#include <atomic>
#include <cstddef>

#include "input/mouse_button.h"

namespace orvane::input {

class ButtonGenerations {
 public:
  // Records a press or release of `button`; the generation it leaves.
  ButtonGeneration Touch(MouseButton button) { return At(button).fetch_add(1) + 1; }
  // True, and the release recorded, when `button` is still at `generation`.
  bool TakeIfLast(MouseButton button, ButtonGeneration generation) {
    return At(button).compare_exchange_strong(generation, generation + 1);
  }

 private:
  std::atomic<ButtonGeneration>& At(MouseButton button) { return generations_[static_cast<std::size_t>(button)]; }

  std::array<std::atomic<ButtonGeneration>, 3> generations_{};
};

}  // namespace orvane::input
