#include "app/laser_screen_menu.h"

#include "support/log.h"

namespace orvane::app {

std::string LaserScreenMenu::AutomaticTitle(const laser::ScreenState& state) {
  if (!state.automatic || *state.automatic >= state.monitors.size()) return "Automatic";
  return "Automatic (" + state.monitors[*state.automatic].name + ")";
}

std::string LaserScreenMenu::MonitorTitle(const laser::Monitor& m) {
  return log::Format("%s (%dx%d at %d,%d)", m.name.c_str(), static_cast<int>(m.rect.width),
                     static_cast<int>(m.rect.height), static_cast<int>(m.rect.left), static_cast<int>(m.rect.top));
}

LaserScreenMenu::~LaserScreenMenu() {
  if (watching_) screens_.Watch({});
}

void LaserScreenMenu::Build() {
  tray_.BeginSubmenu("Laser screen");
  automatic_ = tray_.AddRadioItem("Automatic", "Put the dot on the projector or second monitor", true);
  for (size_t i = 0; i < kMaxMonitors; ++i) {
    slots_.push_back(tray_.AddRadioItem("Monitor " + std::to_string(i + 1), "Put the dot on this monitor", false));
    tray_.SetVisible(slots_.back(), false);
  }
  tray_.EndSubmenu();

  auto loaded = screens_.LoadChoice();
  if (loaded.Failed()) {
    // Said once: the file is put back to Automatic, so the next start finds it sound.
    log::Printf("laser screen: %s; using Automatic", loaded.Error().Text().c_str());
    if (Error err = screens_.SaveChoice(""); err.Failed())
      log::Printf("laser screen: cannot save the choice: %s", err.Text().c_str());
  }
  {
    std::lock_guard lock(mu_);
    chosen_ = loaded.Ok() ? *loaded : std::string();
  }
  screens_.Watch([this](const laser::ScreenState& state) { Show(state); });
  watching_ = true;
  screens_.Choose(loaded.Ok() ? *loaded : std::string());
}

std::vector<ItemId> LaserScreenMenu::Items() const {
  std::vector<ItemId> items{automatic_};
  items.insert(items.end(), slots_.begin(), slots_.end());
  return items;
}

bool LaserScreenMenu::Click(ItemId item) {
  std::string id;
  {
    std::lock_guard lock(mu_);
    if (item == automatic_) {
      id.clear();
    } else {
      size_t i = 0;
      while (i < slots_.size() && slots_[i] != item) ++i;
      if (i == slots_.size()) return false;
      if (i >= state_.monitors.size()) return true;  // a hidden slot: nothing to pick
      id = state_.monitors[i].id;
    }
    chosen_ = id;
    Refresh();
  }
  if (Error err = screens_.SaveChoice(id); err.Failed())
    log::Printf("laser screen: cannot save the choice: %s", err.Text().c_str());
  screens_.Choose(id);
  return true;
}

void LaserScreenMenu::Show(const laser::ScreenState& state) {
  std::lock_guard lock(mu_);
  state_ = state;
  Refresh();
}

void LaserScreenMenu::Refresh() {
  tray_.SetTitle(automatic_, AutomaticTitle(state_));
  // The dot's monitor is marked: the chosen one while it is connected, else Automatic.
  bool chosenShown = false;
  for (size_t i = 0; i < slots_.size(); ++i) {
    const bool used = i < state_.monitors.size();
    if (used) tray_.SetTitle(slots_[i], MonitorTitle(state_.monitors[i]));
    const bool marked = used && !chosen_.empty() && state_.monitors[i].id == chosen_;
    chosenShown = chosenShown || marked;
    tray_.SetChecked(slots_[i], marked);
    tray_.SetVisible(slots_[i], used);
  }
  tray_.SetChecked(automatic_, !chosenShown);
}

}  // namespace orvane::app
