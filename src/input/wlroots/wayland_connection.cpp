#include "input/wlroots/wayland_connection.h"

#include <poll.h>

#include <cerrno>
#include <cstring>

#include "virtual-keyboard-unstable-v1-client.h"
#include "wlr-virtual-pointer-unstable-v1-client.h"

namespace orvane::input::wlroots {

namespace {

// How long a send waits for room in a full socket, at most.
constexpr int kSendWaitMs = 1000;

}  // namespace

void WaylandConnection::Global(void* data, wl_registry* registry, uint32_t name, const char* interface,
                               uint32_t version) {
  auto* self = static_cast<WaylandConnection*>(data);
  const auto is = [interface](const wl_interface& i) { return std::strcmp(interface, i.name) == 0; };
  if (is(wl_seat_interface) && self->seat_ == nullptr) {
    self->seat_ = static_cast<wl_seat*>(wl_registry_bind(registry, name, &wl_seat_interface, 1));
  } else if (is(zwlr_virtual_pointer_manager_v1_interface) && self->pointerManager_ == nullptr) {
    self->pointerManager_ = static_cast<zwlr_virtual_pointer_manager_v1*>(
        wl_registry_bind(registry, name, &zwlr_virtual_pointer_manager_v1_interface, 1));
  } else if (is(zwp_virtual_keyboard_manager_v1_interface) && self->keyboardManager_ == nullptr) {
    self->keyboardManager_ = static_cast<zwp_virtual_keyboard_manager_v1*>(
        wl_registry_bind(registry, name, &zwp_virtual_keyboard_manager_v1_interface, 1));
  }
  (void)version;
}

void WaylandConnection::GlobalRemove(void*, wl_registry*, uint32_t) {}

WaylandConnection::WaylandConnection(const char* displayName) {
  display_ = wl_display_connect(displayName);
  if (display_ == nullptr) return;
  static const wl_registry_listener listener = {&WaylandConnection::Global, &WaylandConnection::GlobalRemove};
  registry_ = wl_display_get_registry(display_);
  wl_registry_add_listener(registry_, &listener, this);
  if (wl_display_roundtrip(display_) < 0) {
    wl_display_disconnect(display_);
    display_ = nullptr;
  }
}

WaylandConnection::~WaylandConnection() {
  if (display_ == nullptr) return;
  if (pointerManager_ != nullptr) zwlr_virtual_pointer_manager_v1_destroy(pointerManager_);
  if (keyboardManager_ != nullptr) zwp_virtual_keyboard_manager_v1_destroy(keyboardManager_);
  if (seat_ != nullptr) wl_seat_destroy(seat_);
  if (registry_ != nullptr) wl_registry_destroy(registry_);
  wl_display_flush(display_);
  wl_display_disconnect(display_);
}

bool WaylandConnection::Flush() {
  if (display_ == nullptr || wl_display_get_error(display_) != 0) return false;
  // What the compositor sent (new globals, the seat's changes) is read, so its buffer for
  // this client never fills.
  while (wl_display_prepare_read(display_) != 0) wl_display_dispatch_pending(display_);
  pollfd p{wl_display_get_fd(display_), POLLIN, 0};
  if (poll(&p, 1, 0) > 0 && (p.revents & POLLIN)) {
    wl_display_read_events(display_);
  } else {
    wl_display_cancel_read(display_);
  }
  wl_display_dispatch_pending(display_);
  while (wl_display_flush(display_) < 0) {
    if (errno != EAGAIN) return false;
    pollfd out{wl_display_get_fd(display_), POLLOUT, 0};
    // A compositor that reads nothing for that long keeps the rest queued for the next send.
    if (poll(&out, 1, kSendWaitMs) <= 0) break;
  }
  return wl_display_get_error(display_) == 0;
}

bool WaylandConnection::Roundtrip() { return display_ != nullptr && wl_display_roundtrip(display_) >= 0; }

std::string WaylandConnection::Failure() const {
  if (display_ == nullptr) return "no connection";
  int err = wl_display_get_error(display_);
  return err == 0 ? std::string() : std::strerror(err);
}

}  // namespace orvane::input::wlroots
