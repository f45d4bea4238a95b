#include "laser/gnome/display_config.h"

#include <cmath>
#include <map>
#include <optional>
#include <string>
#include <tuple>

namespace orvane::laser::gnome {

namespace {

constexpr const char* kStateType = "(ua((ssss)a(siiddada{sv})a{sv})a(iiduba(ssss)a{sv})a{sv})";
constexpr uint32_t kLayoutLogical = 1;  // the "layout-mode" property: positions in logical pixels

using MonitorKey = std::tuple<std::string, std::string, std::string, std::string>;

struct Physical {
  std::string name;
  int32_t width = 0, height = 0;  // the current mode
};

// The monitors that have a current mode, by their four names.
std::map<MonitorKey, Physical> CurrentModes(GVariant* monitors) {
  std::map<MonitorKey, Physical> out;
  GVariantIter it;
  g_variant_iter_init(&it, monitors);
  GVariant* monitor;
  while ((monitor = g_variant_iter_next_value(&it)) != nullptr) {
    const char *connector, *vendor, *product, *serial;
    GVariant* modes = nullptr;
    GVariant* props = nullptr;
    g_variant_get(monitor, "((&s&s&s&s)@a(siiddada{sv})@a{sv})", &connector, &vendor, &product, &serial, &modes,
                  &props);
    std::optional<Physical> current;
    GVariantIter modeIt;
    g_variant_iter_init(&modeIt, modes);
    GVariant* mode;
    while (!current && (mode = g_variant_iter_next_value(&modeIt)) != nullptr) {
      int32_t width = 0, height = 0;
      GVariant* modeProps = nullptr;
      g_variant_get(mode, "(&siiddad@a{sv})", nullptr, &width, &height, nullptr, nullptr, nullptr, &modeProps);
      gboolean isCurrent = FALSE;
      if (g_variant_lookup(modeProps, "is-current", "b", &isCurrent) && isCurrent) current = Physical{"", width, height};
      g_variant_unref(modeProps);
      g_variant_unref(mode);
    }
    if (current) {
      const char* displayName = nullptr;
      current->name = g_variant_lookup(props, "display-name", "&s", &displayName) && *displayName != '\0'
                          ? displayName
                          : connector;
      out[{connector, vendor, product, serial}] = *current;
    }
    g_variant_unref(modes);
    g_variant_unref(props);
    g_variant_unref(monitor);
  }
  return out;
}

}  // namespace

std::vector<Monitor> MonitorsFromState(GVariant* state) {
  std::vector<Monitor> out;
  if (state == nullptr || !g_variant_is_of_type(state, G_VARIANT_TYPE(kStateType))) return out;
  GVariant* monitors = g_variant_get_child_value(state, 1);
  GVariant* logical = g_variant_get_child_value(state, 2);
  GVariant* props = g_variant_get_child_value(state, 3);
  const std::map<MonitorKey, Physical> modes = CurrentModes(monitors);
  uint32_t layout = 0;
  const bool logicalLayout = g_variant_lookup(props, "layout-mode", "u", &layout) && layout == kLayoutLogical;

  GVariantIter it;
  g_variant_iter_init(&it, logical);
  GVariant* lm;
  while ((lm = g_variant_iter_next_value(&it)) != nullptr) {
    int32_t x = 0, y = 0;
    double scale = 1;
    uint32_t transform = 0;
    gboolean primary = FALSE;
    GVariant* members = nullptr;
    g_variant_get(lm, "(iidub@a(ssss)a{sv})", &x, &y, &scale, &transform, &primary, &members, nullptr);
    // Mirrored monitors share one logical monitor: the first with a mode stands for it.
    GVariantIter memberIt;
    g_variant_iter_init(&memberIt, members);
    const char *connector, *vendor, *product, *serial;
    while (g_variant_iter_next(&memberIt, "(&s&s&s&s)", &connector, &vendor, &product, &serial)) {
      auto found = modes.find({connector, vendor, product, serial});
      if (found == modes.end()) continue;
      double width = found->second.width, height = found->second.height;
      if (logicalLayout && scale > 0) {
        width /= scale;
        height /= scale;
      }
      // Rotations by 90 and 270 degrees, mirrored or not (transforms 1, 3, 5, 7).
      if (transform % 2 == 1) std::swap(width, height);
      Monitor m;
      m.id = std::string(connector) + ":" + vendor + ":" + product + ":" + serial;
      m.name = found->second.name;
      m.rect = {x, y, static_cast<int32_t>(std::lround(width)), static_cast<int32_t>(std::lround(height))};
      m.primary = primary;
      out.push_back(std::move(m));
      break;
    }
    g_variant_unref(members);
    g_variant_unref(lm);
  }
  g_variant_unref(monitors);
  g_variant_unref(logical);
  g_variant_unref(props);
  return out;
}

}  // namespace orvane::laser::gnome
