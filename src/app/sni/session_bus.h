#pragma once
// The tray's side reaches the session bus as the rest of the program does.
#include "support/linux/session_bus.h"

namespace orvane::app {

using sys::ConnectSessionBus;
using sys::SessionBusAddress;

}  // namespace orvane::app
