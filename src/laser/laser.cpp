#include "laser/laser.h"

#include "laser/service.h"

namespace orvane::laser {

// Created on first use, before any command can be sent, and never destroyed: the overlay
// thread and its window last until the process ends.
Service& processService() {
  static Service* service = new Service(NewPlatformWindow, NewPlatformWakeup());
  return *service;
}

void Show() { processService().Show(); }
void Hide() { processService().Hide(); }
void Calibrate() { processService().Calibrate(); }
void Move(double pitch, double yaw) { processService().Move(pitch, yaw); }

}  // namespace orvane::laser
