/*
 * Connects to a compositor, records the globals it announces and carries requests and events over
 * the socket. The constructor's roundtrip runs the registry callbacks that fill `globals_`, which
 * Offers, Bind and BoundVersion then search. The callbacks can run again whenever events are
 * dispatched, as in Flush and Roundtrip, so the list may change later.
 */
#include "input/wayland/wayland_connection.h"

#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace orvane::input::wayland {

namespace {

// How long a send waits for room in a full socket, at most.
constexpr int kSendWaitMs = 1000;
// Globals remembered at most (a compositor offers a few dozen).
constexpr std::size_t kMaxGlobals = 256;

}  // namespace

void WaylandConnection::OnGlobal(void* data, wl_registry*, uint32_t name, const char* interface,
                                 uint32_t version) {
  auto* self = static_cast<WaylandConnection*>(data);
  if (self->globals_.size() < kMaxGlobals) self->globals_.push_back({name, interface, version});
}

void WaylandConnection::OnGlobalRemove(void* data, wl_registry*, uint32_t name) {
  auto* self = static_cast<WaylandConnection*>(data);
  // A bound global stays listed after its removal, so BoundVersion still answers for it.
  std::erase_if(self->globals_, [name](const Global& g) { return g.name == name && g.bound == 0; });
}

WaylandConnection::WaylandConnection(const char* displayName) {
  display_ = wl_display_connect(displayName);
  if (display_ == nullptr) return;
  // Static because libwayland keeps the pointer to the listener, not a copy of it.
  static const wl_registry_listener listener = {&WaylandConnection::OnGlobal, &WaylandConnection::OnGlobalRemove};
  registry_ = wl_display_get_registry(display_);
  wl_registry_add_listener(registry_, &listener, this);
  // The globals arrive during this wait, so the listener must be set before it. On failure
  // everything is undone, and Connected() reports false.
  if (wl_display_roundtrip(display_) < 0) {
    wl_registry_destroy(registry_);
    registry_ = nullptr;
    wl_display_disconnect(display_);
    display_ = nullptr;
  }
}

WaylandConnection::~WaylandConnection() {
  if (display_ == nullptr) return;
  // The registry is a proxy of this display, so it goes before the disconnect. The flush sends
  // requests still queued before the socket closes.
  wl_registry_destroy(registry_);
  wl_display_flush(display_);
  wl_display_disconnect(display_);
}

bool WaylandConnection::Offers(const char* interface) const {
  return std::any_of(globals_.begin(), globals_.end(), [interface](const Global& g) { return g.interface == interface; });
}

void* WaylandConnection::Bind(const wl_interface& interface, uint32_t maxVersion) {
  for (auto& g : globals_) {
    if (g.interface != interface.name) continue;
    // Binding above the advertised version is a protocol error, which ends the connection. With 9
    // offered, a `maxVersion` of 5 and 7 in the interface description, 5 is bound.
    g.bound = std::min({g.version, maxVersion, static_cast<uint32_t>(interface.version)});
    return wl_registry_bind(registry_, g.name, &interface, g.bound);
  }
  return nullptr;
}

uint32_t WaylandConnection::BoundVersion(const char* interface) const {
  for (const auto& g : globals_) {
    if (g.interface == interface && g.bound != 0) return g.bound;
  }
  return 0;
}

bool WaylandConnection::Flush() {
  if (display_ == nullptr || wl_display_get_error(display_) != 0) return false;
  // What the compositor sent (new globals, the seat's changes) is read, so its buffer for
  // this client never fills.
  while (wl_display_prepare_read(display_) != 0) wl_display_dispatch_pending(display_);
  // A successful prepare_read must be paired with read_events or cancel_read, or other threads
  // reading this display would be held up. The zero timeout only asks whether data is there.
  pollfd in{wl_display_get_fd(display_), POLLIN, 0};
  if (poll(&in, 1, 0) > 0 && (in.revents & POLLIN)) {
    wl_display_read_events(display_);
  } else {
    wl_display_cancel_read(display_);
  }
  wl_display_dispatch_pending(display_);
  // EAGAIN means a full socket. Each round waits up to kSendWaitMs for room, and running out of
  // time is not a failure: the result below depends on the display's error alone.
  while (wl_display_flush(display_) < 0) {
    if (errno != EAGAIN) return false;
    // A compositor that reads nothing for that long keeps the rest queued for the next send.
    pollfd out{wl_display_get_fd(display_), POLLOUT, 0};
    if (poll(&out, 1, kSendWaitMs) <= 0) break;
  }
  return wl_display_get_error(display_) == 0;
}

bool WaylandConnection::Roundtrip() { return display_ != nullptr && wl_display_roundtrip(display_) >= 0; }

std::string WaylandConnection::Failure() const {
  if (display_ == nullptr) return "no connection";
  int err = wl_display_get_error(display_);
  return err == 0 ? std::string("no error") : std::strerror(err);
}

}  // namespace orvane::input::wayland
