/*
 * Pairs a new input controller with default options; Start opens the port.
 */
#include "server/runtime.h"

namespace orvane::server {

std::unique_ptr<Runtime> Runtime::New(int64_t port) {
  return std::make_unique<Runtime>(port, input::NewController());
}

}  // namespace orvane::server
