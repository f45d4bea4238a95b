// The settings decoder must accept or reject any file content without crashing, and what it
// accepts must come back unchanged through the file form Save writes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "config/settings_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace orvane::config;
  auto decoded = DecodeSettings(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!decoded.Ok()) {
    if (decoded.Error().Text().empty()) std::abort();
    return 0;
  }
  auto again = DecodeSettings(EncodeSettings(*decoded));
  if (!again.Ok() || again->StartOnBoot != decoded->StartOnBoot || again->AutoRun != decoded->AutoRun ||
      again->Port != decoded->Port)
    std::abort();
  return 0;
}
