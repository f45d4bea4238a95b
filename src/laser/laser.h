#pragma once
// The laser pointer overlay: one red dot for the whole process, owned by a thread of its
// own. Send may be called from any thread; it starts the overlay thread on first use and
// posts the command to its 64-entry queue without blocking (a full queue drops the command).
#include "laser/command.h"

namespace orvane::laser {

void Send(Command command);

}  // namespace orvane::laser
