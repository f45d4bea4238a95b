#pragma once
// What the pointer and keyboard functions act on: the input sink, the clock for the pauses
// between events, and the background brightness changer.
#include "input/input_sink.h"
#include "support/clock.h"

namespace orvane::input {

class BrightnessChanger;

struct Desktop {
  InputSink& sink;
  Clock& clock;
  BrightnessChanger* brightness = nullptr;  // brightness keys do nothing without one
};

}  // namespace orvane::input
