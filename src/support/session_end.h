#pragma once
// What a platform layer tells the program about its own end: the desktop session went away
// under it (the X server's connection lost, the session bus gone, a logoff), or a quit has
// begun and must not hang. The program sets the handlers once at start; a layer that finds
// none set carries on as it would without them.
#include <functional>
#include <string>

namespace orvane::sys {

// `cause` says what was lost ("the connection to the X server :0 was lost").
void SetSessionGoneHandler(std::function<void(const std::string& cause)> handler);
// Hands `cause` to the handler, which normally ends the process and does not return. False
// when no handler is set.
bool ReportSessionGone(const std::string& cause);

void SetQuitBeganHandler(std::function<void()> handler);
void ReportQuitBegan();

}  // namespace orvane::sys
