#pragma once
// The laser operations dispatch calls; tests record them instead.
#include <functional>

namespace orvane::server {

struct LaserSeam {
  std::function<void()> Show;
  std::function<void()> Hide;
  std::function<void()> Calibrate;
  std::function<void(double pitch, double yaw)> Move;

  explicit operator bool() const { return Show && Hide && Calibrate && Move; }
  // The process's laser overlay.
  static LaserSeam Overlay();
};

}  // namespace orvane::server
