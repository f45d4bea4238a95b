/*
 * Fills all four LaserSeam slots, so the result converts to true.
 */
#include "server/laser_seam.h"

#include "laser/laser.h"

namespace orvane::server {

LaserSeam LaserSeam::Overlay() {
  return LaserSeam{laser::Show, laser::Hide, laser::Calibrate, laser::Move};
}

}  // namespace orvane::server
