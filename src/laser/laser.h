#pragma once
// The laser pointer overlay: one red dot for the whole process, owned by a thread of its
// own. The four operations may be called from any thread; each starts the overlay thread on
// first use and posts a command to its 64-entry queue without blocking (a full queue drops
// the command).

namespace orvane::laser {

void Show();
void Hide();
void Calibrate();
void Move(double pitch, double yaw);

}  // namespace orvane::laser
