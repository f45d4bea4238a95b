#pragma once
// The tray controller's services backed by the real settings file, server runtime and
// service advertisement.
#include <memory>

#include "app/services.h"
#include "app/tray_controller.h"

namespace orvane::app {

std::unique_ptr<SettingsStore> NewConfigStore();
// The server runtime with the desktop input controller (Windows).
std::unique_ptr<ServerRuntime> NewServerRuntime(int64_t port);
Result<std::shared_ptr<Advertisement>> StartAdvertisement(const Context& ctx, int64_t port);

// The controller's dependencies on the real services, around the platform's tray, settings
// store and login-start manager.
TrayDeps RealTrayDeps(TrayFacility* tray, SettingsStore* store, startup::Manager* startMgr);

}  // namespace orvane::app
