// The Wayland overlay window: a transparent layer surface over the whole of the dot's output,
// on the overlay layer, with the dot drawn into it where the window would be, an empty input
// region so every click goes to the window beneath, and no keyboard. (A dot-sized surface
// moved by its margins leaves copies of itself behind over a full-screen window on sway 1.7:
// the compositor does not repaint where it was. A surface that stays put and redraws its own
// damage is repainted right everywhere.) Hidden, it has no surface or buffer at all: showing
// makes them again, on the output the dot is on. It has a connection of its own, used only
// on the overlay thread; the outputs come from wl_output and xdg-output, in the compositor's
// logical layout.
#include <sys/mman.h>
#include <unistd.h>
#include <wayland-client.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cerrno>
#include <cstring>
#include <string>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "laser/placement.h"
#include "laser/wayland/outputs.h"
#include "laser/wayland/overlay_window_wayland.h"
#include "support/log.h"
#include "xdg-output-unstable-v1-client.h"
// The generated header names an argument "namespace", a keyword of C++.
#define namespace layer_namespace
#include "wlr-layer-shell-unstable-v1-client.h"
#undef namespace

namespace orvane::laser::wayland {

namespace {

thread_local wl_display* threadDisplay = nullptr;

constexpr char kLayerNamespace[] = "orvane-laser";
// Versions this code speaks, at most.
constexpr uint32_t kCompositorVersion = 4;
constexpr uint32_t kLayerShellVersion = 4;
constexpr uint32_t kOutputVersion = 4;
constexpr uint32_t kXdgOutputVersion = 3;
// The largest surface side drawn (a 16K monitor's).
constexpr int32_t kMaxSide = 16384;
// Outputs followed at most (a desk has a few).
constexpr size_t kMaxOutputs = 32;

// Reads the compositor's globals once, for the probe.
struct GlobalNames {
  std::vector<std::string> names;
  static void OnGlobal(void* data, wl_registry*, uint32_t, const char* interface, uint32_t) {
    auto* self = static_cast<GlobalNames*>(data);
    if (self->names.size() < 256) self->names.emplace_back(interface);
  }
  static void OnRemove(void*, wl_registry*, uint32_t) {}
};

class WaylandOverlayWindow final : public OverlayWindow {
 public:
  ~WaylandOverlayWindow() override { Disconnect(); }

  std::vector<Monitor> Monitors() override {
    if (!Connect()) return {};
    return MonitorsOf(Infos());
  }

  bool Create(int32_t left, int32_t top, std::function<void()> displayChanged) override {
    if (created_) return true;
    if (!Connect()) return false;
    onDisplayChange_ = std::move(displayChanged);
    known_ = MonitorsOf(Infos());
    left_ = left;
    top_ = top;
    created_ = true;
    return true;
  }

  void Place(int32_t left, int32_t top, uint32_t flags) override {
    if (!created_) return;
    left_ = left;
    top_ = top;
    if (flags & kPlaceShowWindow) shown_ = true;
    if (shown_ && Connect()) ShowSurface();
    Flush();
  }

  void Hide() override {
    shown_ = false;
    DestroySurface();
    Flush();
  }

  void Repaint() override {
    Draw();
    Flush();
  }

  void PumpMessages() override {
    if (display_ == nullptr) return;
    if (wl_display_dispatch_pending(display_) < 0 || wl_display_get_error(display_) != 0) {
      Failed();
      return;
    }
    // Closed when its output went away: the change of the monitors places the dot again.
    if (closed_) DestroySurface();
    if (outputsChanged_) {
      outputsChanged_ = false;
      std::vector<Monitor> now = MonitorsOf(Infos());
      if (now != known_) {
        known_ = std::move(now);
        if (created_ && onDisplayChange_) onDisplayChange_();
      }
    }
    Flush();
  }

 private:
  struct Output {
    WaylandOverlayWindow* window;
    uint32_t global;
    uint32_t version;
    wl_output* output = nullptr;
    zxdg_output_v1* xdg = nullptr;
    OutputInfo info;
    // What wl_output says, used without xdg-output.
    int32_t x = 0, y = 0, modeWidth = 0, modeHeight = 0, scale = 1;
    bool outputDone = false;
    bool xdgSized = false;
  };

  // Opens the connection and reads the outputs on first use (and after a failure); a failure
  // is logged once and tried again later.
  bool Connect() {
    if (display_ != nullptr) return true;
    display_ = wl_display_connect(nullptr);
    if (display_ == nullptr) {
      if (!failureLogged_) log::Line("laser: cannot connect to the Wayland display; the dot cannot be shown");
      failureLogged_ = true;
      return false;
    }
    static const wl_registry_listener listener = {&OnGlobal, &OnGlobalRemove};
    registry_ = wl_display_get_registry(display_);
    wl_registry_add_listener(registry_, &listener, this);
    // The globals, then what the outputs say about themselves.
    bool ok = wl_display_roundtrip(display_) >= 0;
    if (ok && xdgManager_ != nullptr) {
      for (auto& o : outputs_) WatchXdg(*o);
    }
    ok = ok && wl_display_roundtrip(display_) >= 0;
    if (!ok || compositor_ == nullptr || shm_ == nullptr || layerShell_ == nullptr) {
      if (!failureLogged_) {
        log::Line(ok ? "laser: the Wayland compositor offers no zwlr_layer_shell_v1 with wl_compositor and wl_shm; the dot cannot be shown"
                     : "laser: the Wayland connection failed at start; the dot cannot be shown");
      }
      failureLogged_ = true;
      Disconnect();
      return false;
    }
    failureLogged_ = false;
    threadDisplay = display_;
    return true;
  }

  // Every object of the connection goes with it; the window can connect again later.
  void Disconnect() {
    if (display_ == nullptr) return;
    DestroySurface();
    for (auto& o : outputs_) ForgetOutput(*o);
    outputs_.clear();
    if (xdgManager_ != nullptr) zxdg_output_manager_v1_destroy(xdgManager_);
    if (layerShell_ != nullptr) {
      if (layerShellVersion_ >= 3) {
        zwlr_layer_shell_v1_destroy(layerShell_);
      } else {
        wl_proxy_destroy(reinterpret_cast<wl_proxy*>(layerShell_));
      }
    }
    if (shm_ != nullptr) wl_shm_destroy(shm_);
    if (compositor_ != nullptr) wl_compositor_destroy(compositor_);
    wl_registry_destroy(registry_);
    xdgManager_ = nullptr;
    layerShell_ = nullptr;
    shm_ = nullptr;
    compositor_ = nullptr;
    registry_ = nullptr;
    if (threadDisplay == display_) threadDisplay = nullptr;
    wl_display_flush(display_);
    wl_display_disconnect(display_);
    display_ = nullptr;
    outputsChanged_ = true;
  }

  // The compositor went away or refused a request: logged once; the next placement connects
  // again.
  void Failed() {
    const int err = wl_display_get_error(display_);
    if (!failureLogged_) {
      log::Printf("laser: the Wayland connection failed (%s); the dot cannot be shown", std::strerror(err != 0 ? err : EPIPE));
    }
    failureLogged_ = true;
    Disconnect();
  }

  void Flush() {
    if (display_ == nullptr) return;
    if (wl_display_flush(display_) < 0 && errno != EAGAIN) Failed();
  }

  std::vector<OutputInfo> Infos() const {
    std::vector<OutputInfo> out;
    for (const auto& o : outputs_) out.push_back(o->info);
    return out;
  }

  // Two transparent buffers of the surface's size (the compositor may keep reading the one it
  // shows until another replaces it); false when they cannot be had.
  bool MakeBuffers(int32_t width, int32_t height) {
    FreeBuffers();
    if (width <= 0 || height <= 0 || width > kMaxSide || height > kMaxSide) return false;
    const int32_t stride = width * 4;
    const size_t one = size_t(stride) * height;
    const size_t size = one * buffers_.size();
    if (size > size_t(INT32_MAX)) return false;
    const int fd = memfd_create("orvane-laser-dot", MFD_CLOEXEC);
    if (fd < 0) return false;
    void* data = ftruncate(fd, static_cast<off_t>(size)) == 0 ? mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0)
                                                              : MAP_FAILED;
    if (data != MAP_FAILED) {
      memory_ = data;  // a new memfd reads as zeros: transparent
      mapped_ = size;
      width_ = width;
      height_ = height;
      wl_shm_pool* pool = wl_shm_create_pool(shm_, fd, static_cast<int32_t>(size));
      static const wl_buffer_listener listener = {&OnRelease};
      for (size_t i = 0; i < buffers_.size(); ++i) {
        Buffer& b = buffers_[i];
        b.buffer = wl_shm_pool_create_buffer(pool, static_cast<int32_t>(one * i), width, height, stride,
                                             WL_SHM_FORMAT_ARGB8888);
        b.pixels = reinterpret_cast<uint32_t*>(static_cast<char*>(data) + one * i);
        wl_buffer_add_listener(b.buffer, &listener, this);
      }
      wl_shm_pool_destroy(pool);
    }
    close(fd);
    return memory_ != nullptr;
  }

  void FreeBuffers() {
    for (Buffer& b : buffers_) {
      if (b.buffer != nullptr) wl_buffer_destroy(b.buffer);
      b = Buffer{};
    }
    if (memory_ != nullptr) munmap(memory_, mapped_);
    memory_ = nullptr;
    mapped_ = 0;
    shownAt_.reset();
  }

  // Makes the surface on the output the window is on (a layer surface stays on the output it
  // was made for), and draws the dot at the window's place on it.
  void ShowSurface() {
    const SurfacePlace place = PlaceOnOutputs(Infos(), left_, top_);
    wl_output* output = place.output ? outputs_[*place.output]->output : nullptr;
    if (layer_ != nullptr && output != layerOutput_) DestroySurface();
    dotX_ = place.x;
    dotY_ = place.y;
    if (layer_ != nullptr) {
      Draw();
      return;
    }
    surface_ = wl_compositor_create_surface(compositor_);
    wl_region* empty = wl_compositor_create_region(compositor_);
    wl_surface_set_input_region(surface_, empty);  // clicks go to the window beneath
    wl_region_destroy(empty);
    layer_ = zwlr_layer_shell_v1_get_layer_surface(layerShell_, surface_, output, ZWLR_LAYER_SHELL_V1_LAYER_OVERLAY,
                                                   kLayerNamespace);
    static const zwlr_layer_surface_v1_listener listener = {&OnConfigure, &OnClosed};
    zwlr_layer_surface_v1_add_listener(layer_, &listener, this);
    zwlr_layer_surface_v1_set_size(layer_, 0, 0);  // the whole output, as the anchors stretch it
    zwlr_layer_surface_v1_set_anchor(layer_, ZWLR_LAYER_SURFACE_V1_ANCHOR_TOP | ZWLR_LAYER_SURFACE_V1_ANCHOR_LEFT |
                                                 ZWLR_LAYER_SURFACE_V1_ANCHOR_BOTTOM | ZWLR_LAYER_SURFACE_V1_ANCHOR_RIGHT);
    zwlr_layer_surface_v1_set_exclusive_zone(layer_, -1);  // over panels too, from the output's corner
    zwlr_layer_surface_v1_set_keyboard_interactivity(layer_, ZWLR_LAYER_SURFACE_V1_KEYBOARD_INTERACTIVITY_NONE);
    wl_surface_commit(surface_);  // no buffer before the first configure
    layerOutput_ = output;
    configured_ = false;
    closed_ = false;
  }

  void DestroySurface() {
    if (layer_ != nullptr) {
      if (layerShellVersion_ >= 3) {
        zwlr_layer_surface_v1_destroy(layer_);
      } else {
        wl_proxy_destroy(reinterpret_cast<wl_proxy*>(layer_));
      }
    }
    if (surface_ != nullptr) wl_surface_destroy(surface_);
    FreeBuffers();
    layer_ = nullptr;
    surface_ = nullptr;
    layerOutput_ = nullptr;
    configured_ = false;
    closed_ = false;
  }

  // Draws the dot where it now goes into a buffer the compositor does not read and hands it
  // over; while it reads both, the drawing waits for a release. True when it committed.
  bool Draw() {
    if (layer_ == nullptr || !configured_ || memory_ == nullptr) return false;
    const Corner now{dotX_, dotY_};
    if (shownAt_ == now) return false;
    Buffer* free = nullptr;
    for (Buffer& b : buffers_) {
      if (!b.busy) free = &b;
    }
    if (free == nullptr) {
      drawOwed_ = true;
      return false;
    }
    drawOwed_ = false;
    if (free->drawn) PaintDot(free->pixels, width_, height_, free->drawn->first, free->drawn->second, false);
    PaintDot(free->pixels, width_, height_, now.first, now.second, true);
    free->drawn = now;
    // What differs from the buffer shown before: its dot and this one.
    if (shownAt_) {
      wl_surface_damage(surface_, shownAt_->first, shownAt_->second, kDotSize, kDotSize);
      wl_surface_damage(surface_, now.first, now.second, kDotSize, kDotSize);
    } else {
      wl_surface_damage(surface_, 0, 0, width_, height_);
    }
    wl_surface_attach(surface_, free->buffer, 0, 0);
    wl_surface_commit(surface_);
    free->busy = true;
    shownAt_ = now;
    return true;
  }

  static void OnConfigure(void* data, zwlr_layer_surface_v1* layer, uint32_t serial, uint32_t width, uint32_t height) {
    auto* self = static_cast<WaylandOverlayWindow*>(data);
    zwlr_layer_surface_v1_ack_configure(layer, serial);
    self->configured_ = true;
    const auto w = static_cast<int32_t>(std::min<uint32_t>(width, kMaxSide));
    const auto h = static_cast<int32_t>(std::min<uint32_t>(height, kMaxSide));
    if (self->memory_ == nullptr || w != self->width_ || h != self->height_) {
      if (!self->MakeBuffers(w, h)) {
        wl_surface_commit(self->surface_);  // the acknowledgement, without a buffer
        return;
      }
    }
    if (!self->Draw()) wl_surface_commit(self->surface_);  // the acknowledgement takes effect
  }
  static void OnRelease(void* data, wl_buffer* buffer) {
    auto* self = static_cast<WaylandOverlayWindow*>(data);
    for (Buffer& b : self->buffers_) {
      if (b.buffer == buffer) b.busy = false;
    }
    if (self->drawOwed_) self->Draw();
  }
  static void OnClosed(void* data, zwlr_layer_surface_v1*) { static_cast<WaylandOverlayWindow*>(data)->closed_ = true; }

  static void OnGlobal(void* data, wl_registry* registry, uint32_t name, const char* interface, uint32_t version) {
    auto* self = static_cast<WaylandOverlayWindow*>(data);
    const auto bind = [&](const wl_interface& i, uint32_t max) {
      return wl_registry_bind(registry, name, &i, std::min(version, max));
    };
    if (std::strcmp(interface, wl_compositor_interface.name) == 0 && self->compositor_ == nullptr) {
      self->compositor_ = static_cast<wl_compositor*>(bind(wl_compositor_interface, kCompositorVersion));
    } else if (std::strcmp(interface, wl_shm_interface.name) == 0 && self->shm_ == nullptr) {
      self->shm_ = static_cast<wl_shm*>(bind(wl_shm_interface, 1));
    } else if (std::strcmp(interface, zwlr_layer_shell_v1_interface.name) == 0 && self->layerShell_ == nullptr) {
      self->layerShellVersion_ = std::min(version, kLayerShellVersion);
      self->layerShell_ = static_cast<zwlr_layer_shell_v1*>(bind(zwlr_layer_shell_v1_interface, kLayerShellVersion));
    } else if (std::strcmp(interface, zxdg_output_manager_v1_interface.name) == 0 && self->xdgManager_ == nullptr) {
      self->xdgManager_ =
          static_cast<zxdg_output_manager_v1*>(bind(zxdg_output_manager_v1_interface, kXdgOutputVersion));
    } else if (std::strcmp(interface, wl_output_interface.name) == 0 && self->outputs_.size() < kMaxOutputs) {
      auto o = std::make_unique<Output>(Output{self, name, std::min(version, kOutputVersion)});
      o->output = static_cast<wl_output*>(bind(wl_output_interface, kOutputVersion));
      static const wl_output_listener listener = {&OnGeometry, &OnMode, &OnOutputDone, &OnScale, &OnName, &OnDescription};
      wl_output_add_listener(o->output, &listener, o.get());
      if (self->xdgManager_ != nullptr) self->WatchXdg(*o);
      self->outputs_.push_back(std::move(o));
    }
  }

  static void OnGlobalRemove(void* data, wl_registry*, uint32_t name) {
    auto* self = static_cast<WaylandOverlayWindow*>(data);
    for (auto it = self->outputs_.begin(); it != self->outputs_.end(); ++it) {
      if ((*it)->global != name) continue;
      if ((*it)->output == self->layerOutput_) self->closed_ = true;
      self->ForgetOutput(**it);
      self->outputs_.erase(it);
      self->outputsChanged_ = true;
      return;
    }
  }

  void ForgetOutput(Output& o) {
    if (o.xdg != nullptr) zxdg_output_v1_destroy(o.xdg);
    if (o.output != nullptr) {
      if (o.version >= 3) {
        wl_output_release(o.output);
      } else {
        wl_output_destroy(o.output);
      }
    }
    o.xdg = nullptr;
    o.output = nullptr;
  }

  void WatchXdg(Output& o) {
    if (o.xdg != nullptr) return;
    o.xdg = zxdg_output_manager_v1_get_xdg_output(xdgManager_, o.output);
    static const zxdg_output_v1_listener listener = {&OnLogicalPosition, &OnLogicalSize, &OnXdgDone, &OnXdgName,
                                                     &OnXdgDescription};
    zxdg_output_v1_add_listener(o.xdg, &listener, &o);
  }

  // An output's description is whole once wl_output (and xdg-output, where it is used) has
  // said done; each later done may change it.
  static void Settle(Output& o) {
    if (!o.outputDone || (o.xdg != nullptr && !o.xdgSized)) return;
    if (o.xdg == nullptr) {
      const int32_t scale = o.scale > 0 ? o.scale : 1;
      o.info.logical = {o.x, o.y, o.modeWidth / scale, o.modeHeight / scale};
    }
    o.info.done = true;
    o.window->outputsChanged_ = true;
  }

  static void OnGeometry(void* data, wl_output*, int32_t x, int32_t y, int32_t, int32_t, int32_t, const char* make,
                         const char* model, int32_t) {
    auto* o = static_cast<Output*>(data);
    o->x = x;
    o->y = y;
    o->info.make = make != nullptr ? make : "";
    o->info.model = model != nullptr ? model : "";
    if (o->version < 2) {  // no done event: each description stands on its own
      o->outputDone = true;
      Settle(*o);
    }
  }
  static void OnMode(void* data, wl_output*, uint32_t flags, int32_t width, int32_t height, int32_t) {
    auto* o = static_cast<Output*>(data);
    if ((flags & WL_OUTPUT_MODE_CURRENT) == 0) return;
    o->modeWidth = width;
    o->modeHeight = height;
    if (o->version < 2) Settle(*o);
  }
  static void OnOutputDone(void* data, wl_output*) {
    auto* o = static_cast<Output*>(data);
    o->outputDone = true;
    Settle(*o);
  }
  static void OnScale(void* data, wl_output*, int32_t factor) { static_cast<Output*>(data)->scale = factor; }
  static void OnName(void* data, wl_output*, const char* name) {
    if (name != nullptr) static_cast<Output*>(data)->info.name = name;
  }
  static void OnDescription(void*, wl_output*, const char*) {}
  static void OnLogicalPosition(void* data, zxdg_output_v1*, int32_t x, int32_t y) {
    auto* o = static_cast<Output*>(data);
    o->info.logical.left = x;
    o->info.logical.top = y;
  }
  static void OnLogicalSize(void* data, zxdg_output_v1*, int32_t width, int32_t height) {
    auto* o = static_cast<Output*>(data);
    o->info.logical.width = width;
    o->info.logical.height = height;
    o->xdgSized = true;
  }
  // Before version 3 xdg-output says done on its own; from 3 on, wl_output's done covers it.
  static void OnXdgDone(void* data, zxdg_output_v1*) { Settle(*static_cast<Output*>(data)); }
  static void OnXdgName(void* data, zxdg_output_v1*, const char* name) {
    auto* o = static_cast<Output*>(data);
    if (name != nullptr && o->info.name.empty()) o->info.name = name;
  }
  static void OnXdgDescription(void*, zxdg_output_v1*, const char*) {}

  wl_display* display_ = nullptr;
  wl_registry* registry_ = nullptr;
  wl_compositor* compositor_ = nullptr;
  wl_shm* shm_ = nullptr;
  zwlr_layer_shell_v1* layerShell_ = nullptr;
  uint32_t layerShellVersion_ = 0;
  zxdg_output_manager_v1* xdgManager_ = nullptr;
  std::vector<std::unique_ptr<Output>> outputs_;
  using Corner = std::pair<int32_t, int32_t>;  // a dot's box's corner on the surface
  struct Buffer {
    wl_buffer* buffer = nullptr;
    uint32_t* pixels = nullptr;
    bool busy = false;          // handed to the compositor and not released yet
    std::optional<Corner> drawn;  // where its dot is
  };
  std::array<Buffer, 2> buffers_;
  void* memory_ = nullptr;  // both buffers' pixels
  size_t mapped_ = 0;
  int32_t width_ = 0;  // the surface's, and each buffer's, size
  int32_t height_ = 0;
  bool drawOwed_ = false;        // a drawing waits for a release
  std::optional<Corner> shownAt_;  // the dot of the buffer last committed
  int32_t dotX_ = 0;  // where the dot goes on the surface
  int32_t dotY_ = 0;
  wl_surface* surface_ = nullptr;
  zwlr_layer_surface_v1* layer_ = nullptr;
  wl_output* layerOutput_ = nullptr;  // the output the layer surface was made for
  bool configured_ = false;           // the layer surface has had its first configure
  bool closed_ = false;               // the compositor closed it (its output went away)
  bool created_ = false;
  bool shown_ = false;
  int32_t left_ = 0;  // the window's place on the desktop
  int32_t top_ = 0;
  bool outputsChanged_ = false;
  std::vector<Monitor> known_;  // as last told
  bool failureLogged_ = false;
  std::function<void()> onDisplayChange_;
};

}  // namespace

LayerShellProbe ProbeLayerShell() {
  LayerShellProbe probe;
  wl_display* display = wl_display_connect(nullptr);
  if (display == nullptr) return probe;
  GlobalNames globals;
  static const wl_registry_listener listener = {&GlobalNames::OnGlobal, &GlobalNames::OnRemove};
  wl_registry* registry = wl_display_get_registry(display);
  wl_registry_add_listener(registry, &listener, &globals);
  probe.connected = wl_display_roundtrip(display) >= 0;
  for (const std::string& name : globals.names) probe.layerShell = probe.layerShell || name == "zwlr_layer_shell_v1";
  wl_registry_destroy(registry);
  wl_display_disconnect(display);
  return probe;
}

std::unique_ptr<OverlayWindow> NewWaylandWindow() { return std::make_unique<WaylandOverlayWindow>(); }

wl_display* OverlayDisplay() { return threadDisplay; }

}  // namespace orvane::laser::wayland
