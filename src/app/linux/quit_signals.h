#pragma once
// SIGINT and SIGTERM on Linux: blocked in every thread and read through a signalfd by the
// tray facility's loop, which answers them by clicking "Quit Orvane" as the user would.
#include <functional>

#include "app/tray_facility.h"

namespace orvane::app {

// The item a termination signal clicks.
inline constexpr const char* kQuitItemTitle = "Quit Orvane";

// Blocks SIGINT and SIGTERM for the calling thread and every thread started after it: call
// it on the main thread before any other thread exists.
void BlockQuitSignals();
// A non-blocking signalfd for them, or -1.
int OpenQuitSignalFd();

// Answers the signal waiting on `fd`: logs it and clicks the quit item through `handler`.
// Returns false when the facility's loop should end by itself instead: before the controller
// is ready (no handler or no quit item), or at the second signal, as nothing answered the
// first. `signalsSeen` counts the signals read so far.
bool AnswerQuitSignal(int fd, int& signalsSeen, const std::function<void(ItemId)>& handler, ItemId quitItem);

}  // namespace orvane::app
