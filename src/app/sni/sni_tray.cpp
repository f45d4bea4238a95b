#include "app/sni/sni_tray.h"

#include <gio/gio.h>
#include <glib-unix.h>
#include <unistd.h>

#include <thread>
#include <utility>

#include "app/linux/quit_signals.h"
#include "app/sni/sni_state.h"
#include "support/log.h"
#include "support/session_end.h"

namespace orvane::app {

// Marks and values are taken in one locked step and the signals go out after it. Clearing
// flushScheduled in the same step means a change made later queues a new flush and is not lost.
void SniTray::State::Flush() {
  bool layout, icon, tip;
  std::set<ItemId> items;
  uint32_t revision;
  GVariantBuilder updated;
  g_variant_builder_init(&updated, G_VARIANT_TYPE("a(ia{sv})"));
  {
    std::lock_guard lock(mu);
    flushScheduled = false;
    layout = std::exchange(layoutChanged, false);
    icon = std::exchange(iconChanged, false);
    tip = std::exchange(tooltipChanged, false);
    items.swap(changedItems);
    revision = menu.Revision();
    for (ItemId id : items) g_variant_builder_add(&updated, "(i@a{sv})", id, menu.Properties(id, {}));
  }
  if (!itemObject) {  // nothing exported: whoever asks later reads the current state
    g_variant_builder_clear(&updated);
    return;
  }
  if (layout) Emit(kMenuPath, kMenuInterface, "LayoutUpdated", g_variant_new("(ui)", revision, 0));
  // Building the signal's arguments consumes the builder; on the paths that do not use it, it has
  // to be cleared to free its memory.
  if (!items.empty()) {
    Emit(kMenuPath, kMenuInterface, "ItemsPropertiesUpdated", g_variant_new("(a(ia{sv})a(ias))", &updated, nullptr));
  } else {
    g_variant_builder_clear(&updated);
  }
  if (icon) Emit(kItemPath, kItemInterface, "NewIcon", nullptr);
  if (tip) Emit(kItemPath, kItemInterface, "NewToolTip", nullptr);
}

bool SniTray::State::AnswerSignal(int fd) {
  std::function<void(ItemId)> handler;
  // Stays -1 when no entry has the quit title.
  ItemId quitItem = -1;
  {
    std::lock_guard lock(mu);
    handler = clickHandler;
    // Walks the ids upwards from 1 and ends at the first one the menu does not have. If several
    // entries carry the title, the last one counts.
    for (ItemId id = 1; const MenuEntry* e = menu.Find(id); ++id) {
      if (e->kind != MenuEntry::Separator && e->title == kQuitItemTitle) quitItem = id;
    }
  }
  // Called without mu, since the handler passed on may lock it. A false result makes Run leave the
  // loop.
  return AnswerQuitSignal(fd, signalsSeen, handler, quitItem);
}

SniTray::SniTray(std::unique_ptr<State> state) : s_(std::move(state)) {}

// Run must have returned by now, as its loop and sources use conn and ctx.
SniTray::~SniTray() {
  g_dbus_connection_close_sync(s_->conn, nullptr, nullptr);
  g_object_unref(s_->conn);
  if (s_->loop) g_main_loop_unref(s_->loop);
  g_main_context_unref(s_->ctx);
}

void SniTray::Run(std::function<void()> onReady, std::function<void()> onExit) {
  State& s = *s_;
  BlockQuitSignals();
  if (!s.quit) {
    g_main_context_push_thread_default(s.ctx);  // GDBus serves what is set up below there
    s.loop = g_main_loop_new(s.ctx, FALSE);
    s.ExportObjects();
    s.RequestName();
    s.watch = g_bus_watch_name_on_connection(
        s.conn, kWatcherName, G_BUS_NAME_WATCHER_FLAGS_NONE,
        [](GDBusConnection*, const gchar*, const gchar*, gpointer self) {
          static_cast<State*>(self)->RegisterWithWatcher();
        },
        [](GDBusConnection*, const gchar*, gpointer self) {
          if (static_cast<State*>(self)->registeredOnce) log::Line("tray host gone; the icon returns with it");
        },
        &s, nullptr);

    // The bus going away is the desktop session ending (a logout): the program ends too.
    const gulong closed = g_signal_connect(
        s.conn, "closed", G_CALLBACK(+[](GDBusConnection*, gboolean vanished, GError*, gpointer self) {
          if (vanished && !static_cast<State*>(self)->quit) sys::ReportSessionGone("the connection to the session bus was lost");
        }),
        &s);

    int sigFd = OpenQuitSignalFd();
    GSource* signals = nullptr;
    if (sigFd >= 0) {
      signals = g_unix_fd_source_new(sigFd, G_IO_IN);
      g_source_set_callback(
          signals, G_SOURCE_FUNC(+[](gint fd, GIOCondition, gpointer self) -> gboolean {
            auto* st = static_cast<State*>(self);
            if (!st->AnswerSignal(fd)) g_main_loop_quit(st->loop);
            return G_SOURCE_CONTINUE;
          }),
          &s, nullptr);
      g_source_attach(signals, s.ctx);
    }

    // Joined before Run returns, so whatever the callback uses may be destroyed after Run.
    std::jthread ready([onReady = std::move(onReady)] {
      if (onReady) onReady();
    });
    {
      // Changes made before the objects existed reach the host through its first reads.
      std::lock_guard lock(s.mu);
      s.ScheduleFlush();
    }
    g_main_loop_run(s.loop);

    if (signals) {
      g_source_destroy(signals);
      g_source_unref(signals);
    }
    if (sigFd >= 0) close(sigFd);
    g_signal_handler_disconnect(s.conn, closed);
    s.Unexport();
    g_main_context_pop_thread_default(s.ctx);
  }
  if (onExit) onExit();
}

void SniTray::SetTooltip(const std::string& text) {
  std::lock_guard lock(s_->mu);
  s_->tooltip = text;
  s_->tooltipChanged = true;
  s_->ScheduleFlush();
}

void SniTray::SetIcon(const std::string& icoBytes) {
  // Decoded before mu is taken, so the host's reads do not wait for it. If it fails, the previous
  // icon stays.
  auto images = IcoPixmaps(icoBytes);
  if (!images.Ok()) {
    log::Printf("tray icon image unusable: %s", images.Error().Text().c_str());
    return;
  }
  std::lock_guard lock(s_->mu);
  s_->pixmaps = std::move(*images);
  s_->iconChanged = true;
  s_->ScheduleFlush();
}

// The menu protocol has no item tooltips.
ItemId SniTray::AddItem(const std::string& title, const std::string&) {
  std::lock_guard lock(s_->mu);
  ItemId id = s_->menu.Add(MenuEntry::Plain, title, false, s_->addingTo);
  s_->layoutChanged = true;
  s_->ScheduleFlush();
  return id;
}

ItemId SniTray::AddCheckboxItem(const std::string& title, const std::string&, bool checked) {
  std::lock_guard lock(s_->mu);
  ItemId id = s_->menu.Add(MenuEntry::Checkbox, title, checked, s_->addingTo);
  s_->layoutChanged = true;
  s_->ScheduleFlush();
  return id;
}

ItemId SniTray::AddRadioItem(const std::string& title, const std::string&, bool checked) {
  std::lock_guard lock(s_->mu);
  ItemId id = s_->menu.Add(MenuEntry::Radio, title, checked, s_->addingTo);
  s_->layoutChanged = true;
  s_->ScheduleFlush();
  return id;
}

ItemId SniTray::BeginSubmenu(const std::string& title) {
  std::lock_guard lock(s_->mu);
  ItemId id = s_->menu.Add(MenuEntry::Submenu, title, false);
  s_->addingTo = id;
  s_->layoutChanged = true;
  s_->ScheduleFlush();
  return id;
}

void SniTray::EndSubmenu() {
  std::lock_guard lock(s_->mu);
  s_->addingTo = 0;
}

void SniTray::AddSeparator() {
  std::lock_guard lock(s_->mu);
  s_->menu.Add(MenuEntry::Separator, "", false, s_->addingTo);
  s_->layoutChanged = true;
  s_->ScheduleFlush();
}

// Updates that change nothing send nothing: the status lines are rewritten every second.
void SniTray::SetTitle(ItemId item, const std::string& title) {
  std::lock_guard lock(s_->mu);
  if (!s_->menu.SetTitle(item, title)) return;
  // changedItems is a set: an item changed several times before the flush is sent once, with its
  // latest values.
  s_->changedItems.insert(item);
  s_->ScheduleFlush();
}

void SniTray::SetChecked(ItemId item, bool checked) {
  std::lock_guard lock(s_->mu);
  if (!s_->menu.SetChecked(item, checked)) return;
  s_->changedItems.insert(item);
  s_->ScheduleFlush();
}

void SniTray::SetVisible(ItemId item, bool visible) {
  std::lock_guard lock(s_->mu);
  if (!s_->menu.SetVisible(item, visible)) return;
  s_->changedItems.insert(item);
  s_->ScheduleFlush();
}

// Replaces the earlier handler. A click already under way finishes with the copy it took.
void SniTray::OnClick(std::function<void(ItemId)> handler) {
  std::lock_guard lock(s_->mu);
  s_->clickHandler = std::move(handler);
}

// The first call alone posts the quit; later ones return at once. If Run has passed its check but
// not yet entered the loop, the posted source waits in ctx and ends the loop as soon as it runs.
void SniTray::Quit() {
  if (s_->quit.exchange(true)) return;
  s_->Post([](gpointer self) -> gboolean {
    auto* s = static_cast<State*>(self);
    if (s->loop) g_main_loop_quit(s->loop);
    return G_SOURCE_REMOVE;
  });
}

}  // namespace orvane::app
