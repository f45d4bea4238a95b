#include "laser/laser.h"

#include "laser/service.h"

namespace orvane::laser {

// Created on first use, before any command can be sent, and never destroyed: the overlay
// thread and its window last until the process ends.
Service& ProcessService() {
  static Service* service = new Service(NewPlatformWindow, NewPlatformWakeup());
  return *service;
}

void Send(Command command) { ProcessService().Post(command); }

}  // namespace orvane::laser
