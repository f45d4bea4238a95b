#pragma once
// A registry key handle that closes itself: move-only, so every path out of the code that
// opened it releases it exactly once.
#include <windows.h>

#include <utility>

namespace orvane::startup::win32 {

class RegKey {
 public:
  RegKey() = default;
  ~RegKey() { Reset(); }
  RegKey(const RegKey&) = delete;
  RegKey& operator=(const RegKey&) = delete;
  RegKey(RegKey&& other) noexcept : h_(std::exchange(other.h_, nullptr)) {}
  RegKey& operator=(RegKey&& other) noexcept {
    if (this != &other) {
      Reset();
      h_ = std::exchange(other.h_, nullptr);
    }
    return *this;
  }

  HKEY Get() const { return h_; }
  // For the Reg*Key* calls that hand back a new handle; releases the held one first.
  HKEY* Out() {
    Reset();
    return &h_;
  }
  void Reset() {
    if (h_) RegCloseKey(h_);
    h_ = nullptr;
  }

 private:
  HKEY h_ = nullptr;
};

}  // namespace orvane::startup::win32
