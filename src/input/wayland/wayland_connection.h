#pragma once
// One connection to a Wayland compositor: opened once at start, asked which globals it
// offers this client, and kept by the input backend chosen, which binds what it uses.
#include <wayland-client.h>

#include <cstdint>
#include <string>
#include <vector>

namespace orvane::input::wayland {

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
  // Whether the compositor offers the interface to this client.
  bool Offers(const char* interface) const;
  // Binds the first global of the interface at its version or `maxVersion`, whichever is
  // lower; nullptr when it is not offered.
  void* Bind(const wl_interface& interface, uint32_t maxVersion);
  // The version Bind gave the interface; 0 when it was not bound.
  uint32_t BoundVersion(const char* interface) const;

  // Sends what is queued, waiting a bounded time while the compositor's socket is full, and
  // reads what has arrived without waiting. False once the connection has failed.
  bool Flush();
  // Sends what is queued and waits until the compositor has handled it.
  bool Roundtrip();
  // Why the connection failed, for the log.
  std::string Failure() const;

 private:
  struct Global {
    uint32_t name;
    std::string interface;
    uint32_t version;
    uint32_t bound = 0;
  };
  static void OnGlobal(void* data, wl_registry* registry, uint32_t name, const char* interface, uint32_t version);
  static void OnGlobalRemove(void* data, wl_registry* registry, uint32_t name);

  wl_display* display_ = nullptr;
  wl_registry* registry_ = nullptr;
  std::vector<Global> globals_;
};

}  // namespace orvane::input::wayland
