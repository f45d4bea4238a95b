#pragma once
// A private configuration folder for each test: a fresh temporary folder, with the
// environment pointing the settings there, and everything restored afterwards.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

#include "config/config.h"
#include "support/system.h"

namespace orvane::config {

inline bool operator==(const Settings& a, const Settings& b) {
  return a.StartOnBoot == b.StartOnBoot && a.AutoRun == b.AutoRun && a.Port == b.Port;
}

inline void PrintTo(const Settings& s, std::ostream* os) {
  *os << "{startOnBoot=" << s.StartOnBoot << " autoRun=" << s.AutoRun << " port=" << s.Port << "}";
}

inline std::optional<std::string> ReadBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

inline void WriteBytes(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

// Saves and restores the listed environment variables.
class EnvGuard {
 public:
  explicit EnvGuard(std::initializer_list<const char*> names) {
    for (const char* n : names) saved_.emplace_back(n, sys::GetEnv(n));
  }
  ~EnvGuard() {
    for (const auto& [name, value] : saved_) {
      if (value) {
        sys::SetEnv(name, *value);
      } else {
        sys::UnsetEnv(name);
      }
    }
  }

 private:
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

constexpr const char* kDefaultBytes = "{\n  \"startOnBoot\": false,\n  \"autoRun\": true,\n  \"port\": 8765\n}";

}  // namespace orvane::config
