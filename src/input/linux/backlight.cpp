/*
 * Steps the display brightness by reading and writing small text files in a device folder.
 * ChangeBacklight lists the folders, sorts them by TypeRank and name, reads the range and the
 * current value of the first, and writes the new value back. Failures come back as an Error.
 */
#include "input/linux/backlight.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

namespace orvane::input::sysfs {

namespace {

namespace fs = std::filesystem;

// The whole file without its trailing white space; nothing when it cannot be read.
bool ReadText(const fs::path& path, std::string& out) {
  std::ifstream in(path);
  if (!in) return false;
  std::ostringstream ss;
  ss << in.rdbuf();
  out = ss.str();
  while (!out.empty() && (out.back() == '\n' || out.back() == ' ' || out.back() == '\t')) out.pop_back();
  return true;
}

Result<int64_t> ReadNumber(const fs::path& path) {
  std::string text;
  if (!ReadText(path, text)) return Error::Of("cannot read " + path.string() + ": " + std::strerror(errno));
  int64_t v = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  // The number must fill the whole text, so an empty file, "12x" and a negative value are all
  // errors.
  if (ec != std::errc() || end != text.data() + text.size() || v < 0) {
    return Error::Of("unexpected contents in " + path.string());
  }
  return v;
}

int TypeRank(const fs::path& device) {
  std::string type;
  // An unreadable type leaves the string empty, which ranks last with the other types.
  ReadText(device / "type", type);
  if (type == "firmware") return 0;
  if (type == "platform") return 1;
  return 2;
}

}  // namespace

Error ChangeBacklight(const std::string& root, int64_t delta) {
  std::vector<fs::path> devices;
  std::error_code ec;
  // The error_code forms do not throw on a missing root; it ends as an empty list and the error
  // below.
  for (fs::directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) devices.push_back(it->path());
  if (devices.empty()) return Error::Of("no backlight device in " + root);
  std::sort(devices.begin(), devices.end(), [](const fs::path& a, const fs::path& b) {
    int ra = TypeRank(a), rb = TypeRank(b);
    return ra != rb ? ra < rb : a.filename() < b.filename();
  });
  const fs::path& device = devices.front();

  auto max = ReadNumber(device / "max_brightness");
  if (!max.Ok()) return max.Error();
  auto cur = ReadNumber(device / "brightness");
  if (!cur.Ok()) return cur.Error();
  // Both are bounded by the kernel's int; a percentage of the range fits in 64 bits.
  int64_t top = std::min<int64_t>(*max, INT32_MAX);
  // Limiting delta first keeps the product within 64 bits. With top 937, delta -5 gives -4685 /
  // 100 = -46, and a current value of 20 then ends at 0.
  int64_t step = std::clamp<int64_t>(delta, -100, 100) * top / 100;
  int64_t next = std::clamp<int64_t>(*cur + step, 0, top);

  fs::path target = device / "brightness";
  std::ofstream out(target);
  if (out) out << next << '\n';
  // The stream buffers the text, so a refused write shows only after the flush.
  if (out) out.flush();
  if (!out) return Error::Of("cannot write " + target.string() + ": " + std::strerror(errno));
  return {};
}

}  // namespace orvane::input::sysfs
