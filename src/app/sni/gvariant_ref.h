#pragma once
// A GVariant reference that drops itself, as RegKey closes a registry key: move-only, so every
// path out of the code that took it releases it exactly once.
#include <glib.h>

#include <utility>

namespace orvane::app {

class GVariantRef {
 public:
  GVariantRef() = default;
  // Takes over `v`: a full reference, as the calls that hand one back give it, or a floating
  // one, which is sunk. nullptr stays empty.
  explicit GVariantRef(GVariant* v) : v_(v ? g_variant_take_ref(v) : nullptr) {}
  ~GVariantRef() { Reset(); }
  GVariantRef(const GVariantRef&) = delete;
  GVariantRef& operator=(const GVariantRef&) = delete;
  GVariantRef(GVariantRef&& other) noexcept : v_(std::exchange(other.v_, nullptr)) {}
  GVariantRef& operator=(GVariantRef&& other) noexcept {
    if (this != &other) {
      Reset();
      v_ = std::exchange(other.v_, nullptr);
    }
    return *this;
  }

  GVariant* Get() const { return v_; }
  bool Empty() const { return v_ == nullptr; }
  // For g_variant_get's "@" arguments, which hand back a full reference; releases the held
  // one first.
  GVariant** Out() {
    Reset();
    return &v_;
  }
  void Reset() {
    if (v_) g_variant_unref(v_);
    v_ = nullptr;
  }

 private:
  GVariant* v_ = nullptr;
};

}  // namespace orvane::app
