#pragma once
// One connection to a Wayland compositor and the globals the input backends use: opened
// once at start, asked what it offers, and kept by the backend chosen.
#include <wayland-client.h>

#include <string>

struct zwlr_virtual_pointer_manager_v1;
struct zwp_virtual_keyboard_manager_v1;

namespace orvane::input::wlroots {

class WaylandConnection {
 public:
  // Connects to `displayName` (nullptr: $WAYLAND_DISPLAY) and reads the compositor's
  // globals; Connected() is false when that fails.
  explicit WaylandConnection(const char* displayName = nullptr);
  ~WaylandConnection();
  WaylandConnection(const WaylandConnection&) = delete;
  WaylandConnection& operator=(const WaylandConnection&) = delete;

  bool Connected() const { return display_ != nullptr; }
  wl_display* Display() const { return display_; }
  wl_seat* Seat() const { return seat_; }
  zwlr_virtual_pointer_manager_v1* PointerManager() const { return pointerManager_; }
  zwp_virtual_keyboard_manager_v1* KeyboardManager() const { return keyboardManager_; }

  // Sends what is queued, waiting a bounded time while the compositor's socket is full, and
  // reads what has arrived without waiting. False once the connection has failed.
  bool Flush();
  // Sends what is queued and waits until the compositor has handled it.
  bool Roundtrip();
  // Why the connection failed, for the log; empty while it works.
  std::string Failure() const;

 private:
  static void Global(void* data, wl_registry* registry, uint32_t name, const char* interface, uint32_t version);
  static void GlobalRemove(void* data, wl_registry* registry, uint32_t name);

  wl_display* display_ = nullptr;
  wl_registry* registry_ = nullptr;
  wl_seat* seat_ = nullptr;
  zwlr_virtual_pointer_manager_v1* pointerManager_ = nullptr;
  zwp_virtual_keyboard_manager_v1* keyboardManager_ = nullptr;
};

}  // namespace orvane::input::wlroots
