#pragma once
// A plain desktop notification (org.freedesktop.Notifications on the session bus), for what
// a user without a tray icon would otherwise never see.
#include <string>

namespace orvane::app {

// Shows `body` under the title "Orvane Server"; waits for the notification server at most
// two seconds. False when there is no bus or no server.
bool ShowDesktopNotice(const std::string& busAddress, const std::string& body);

// The texts.
inline constexpr const char* kRunningWithoutTrayNotice =
    "Orvane Server is running; this desktop shows no tray icon, so choose \"Quit\" on its entry in the applications "
    "menu to quit";
inline constexpr const char* kAlreadyRunningNotice = "Orvane Server is already running";

}  // namespace orvane::app
