// Shows the laser dot through the public operations and keeps it up for a screenshot.
// Usage: laser_show_dot DIR — writes DIR\ready once the dot is visible, then waits until
// DIR\quit exists (at most twenty seconds).
#include <windows.h>

#include <string>

#include "laser/overlay_window.h"
#include "laser/service.h"

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  const std::string dir = argv[1];
  orvane::laser::Service overlay(orvane::laser::NewPlatformWindow, orvane::laser::NewPlatformWakeup());
  overlay.Post(orvane::laser::Show{});
  HWND hwnd = nullptr;
  for (int i = 0; i < 2000 && !(hwnd && IsWindowVisible(hwnd)); ++i) {
    Sleep(5);
    hwnd = FindWindowW(L"OrvaneLaserOverlay", L"Orvane Laser Overlay");
  }
  if (!hwnd) return 1;
  Sleep(200);  // the first paint reaches the screen
  HANDLE ready = CreateFileA((dir + "\\ready").c_str(), GENERIC_WRITE, 0, nullptr,
                             CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (ready == INVALID_HANDLE_VALUE) return 1;
  CloseHandle(ready);
  for (int i = 0; i < 400; ++i) {
    if (GetFileAttributesA((dir + "\\quit").c_str()) != INVALID_FILE_ATTRIBUTES) return 0;
    Sleep(50);
  }
  return 3;
}
