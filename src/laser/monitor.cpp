/*
 * Both functions return an index that is good only for the list passed in. ChooseMonitor looks for
 * the wanted id and leaves the rest, an unplugged id included, to AutomaticMonitor's single pass
 * over the non-primary monitors.
 */
#include "laser/monitor.h"

namespace orvane::laser {

std::optional<size_t> AutomaticMonitor(const std::vector<Monitor>& monitors) {
  if (monitors.empty()) return std::nullopt;
  if (monitors.size() == 1) return 0;
  std::optional<size_t> best;
  // A full-screen window outranks size: a covered 1280x720 beats an uncovered 3840x2160. The
  // strict comparison keeps the earlier of equals.
  auto better = [&](size_t i) {
    if (!best) return true;
    const Monitor& a = monitors[i];
    const Monitor& b = monitors[*best];
    if (a.fullScreenWindow != b.fullScreenWindow) return a.fullScreenWindow;
    return int64_t{a.rect.width} * a.rect.height > int64_t{b.rect.width} * b.rect.height;
  };
  for (size_t i = 0; i < monitors.size(); ++i) {
    if (!monitors[i].primary && better(i)) best = i;
  }
  // Every monitor claims to be the primary: the first one.
  return best ? best : std::optional<size_t>(0);
}

std::optional<size_t> ChooseMonitor(const std::vector<Monitor>& monitors, const std::string& chosenId) {
  if (monitors.size() == 1) return 0;
  if (!chosenId.empty()) {
    for (size_t i = 0; i < monitors.size(); ++i) {
      if (monitors[i].id == chosenId) return i;
    }
  }
  return AutomaticMonitor(monitors);
}

}  // namespace orvane::laser
