/*
 * Lets a test play the desktop, the server, the firewall and the clock. Fakes that record hold a
 * reference to an Events list, which must outlive them, and answer calls from public fields the
 * test sets beforehand. Callbacks handed to them are kept until the test fires them through Click
 * or Answer, with the fake's mutex released so that the callback may call back in.
 * FakeTickerControl replaces time: the status loop blocks in Wait until the test calls Tick.
 */
#pragma once
// Recording fakes of everything the tray controller drives. One event list, shared by all
// of them, keeps the order of calls across fakes ("adv.close" before "runtime.stop").
#include <atomic>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "app/firewall.h"
#include "app/services.h"
#include "app/ticker.h"
#include "app/tray_facility.h"
#include "startup/startup.h"

namespace orvane::app::testing {

constexpr auto kLimit = std::chrono::seconds(10);  // guards against a hung test only

// List hands out a copy made under the lock, so a test can examine it while other threads go on
// adding.
class Events {
 public:
  void Add(std::string e) {
    std::lock_guard lock(mu_);
    list_.push_back(std::move(e));
  }
  std::vector<std::string> List() const {
    std::lock_guard lock(mu_);
    return list_;
  }
  void Clear() {
    std::lock_guard lock(mu_);
    list_.clear();
  }

 private:
  mutable std::mutex mu_;
  std::vector<std::string> list_;
};

struct FakeItem {
  std::string title, tooltip;
  bool checkbox = false, checked = false, visible = true;
};

class FakeTray final : public TrayFacility {
 public:
  explicit FakeTray(Events& ev) : ev_(ev) {}
  void SetTooltip(const std::string& text) override {
    std::lock_guard lock(mu_);
    tooltip = text;
  }
  void SetIcon(const std::string& bytes) override {
    std::lock_guard lock(mu_);
    icon = bytes;
  }
  // The braces leave out `visible`, so a new item starts out visible.
  ItemId AddItem(const std::string& title, const std::string& tooltip) override {
    return add({title, tooltip, false, false});
  }
  ItemId AddCheckboxItem(const std::string& title, const std::string& tooltip, bool checked) override {
    return add({title, tooltip, true, checked});
  }
  void AddSeparator() override {
    std::lock_guard lock(mu_);
    layout.push_back("---");
  }
  void SetTitle(ItemId item, const std::string& title) override {
    std::lock_guard lock(mu_);
    // at() throws for an unknown id, so a wrong id shows up instead of quietly creating an item.
    items.at(item).title = title;
  }
  void SetChecked(ItemId item, bool checked) override {
    std::lock_guard lock(mu_);
    items.at(item).checked = checked;
  }
  void SetVisible(ItemId item, bool visible) override {
    std::lock_guard lock(mu_);
    items.at(item).visible = visible;
  }
  void OnClick(std::function<void(ItemId)> handler) override {
    std::lock_guard lock(mu_);
    handler_ = std::move(handler);
  }
  void Quit() override { ev_.Add("tray.quit"); }

  // What the user sees.
  std::string Title(const std::string& initialTitle) {
    std::lock_guard lock(mu_);
    // SetTitle leaves IdOf alone, so an item created as "Start" and since retitled "Stop" is still
    // looked up by "Start".
    return items.at(IdOf.at(initialTitle)).title;
  }
  bool Visible(const std::string& initialTitle) {
    std::lock_guard lock(mu_);
    return items.at(IdOf.at(initialTitle)).visible;
  }
  bool Checked(const std::string& initialTitle) {
    std::lock_guard lock(mu_);
    return items.at(IdOf.at(initialTitle)).checked;
  }
  ItemId Id(const std::string& initialTitle) {
    std::lock_guard lock(mu_);
    return IdOf.at(initialTitle);
  }
  // Clicks the item as the facility would: hands it to the handler and returns at once.
  void Click(ItemId item) {
    // The handler is copied under the lock and called without it: mu_ is not recursive, and a
    // handler that calls SetTitle would otherwise lock it twice.
    std::function<void(ItemId)> h;
    {
      std::lock_guard lock(mu_);
      h = handler_;
    }
    if (h) h(item);
  }

  std::mutex mu_;
  std::string tooltip;
  std::optional<std::string> icon;
  std::map<ItemId, FakeItem> items;
  std::map<std::string, ItemId> IdOf;  // by title at creation
  std::vector<std::string> layout;     // titles at creation and "---", in order

 private:
  ItemId add(FakeItem item) {
    std::lock_guard lock(mu_);
    // Items are not removed, so the size gives a fresh id each time: 100, then 101, and so on.
    ItemId id = static_cast<ItemId>(items.size()) + 100;
    layout.push_back(item.title);
    // With two items of the same title, the title finds the later one; both stay in `items` and
    // `layout`.
    IdOf[item.title] = id;
    items[id] = std::move(item);
    return id;
  }
  Events& ev_;
  std::function<void(ItemId)> handler_;
};

class FakeStore final : public SettingsStore {
 public:
  explicit FakeStore(Events& ev) : ev_(ev) {}
  Result<Settings> Load() override { return load; }
  // Records three of the settings, as in "save boot=1 auto=0 port=8765", even when saveError makes
  // the call fail. `load` is not touched, so a later Load still gives what the test put there.
  Error Save(const Settings& s) override {
    ev_.Add(std::string("save boot=") + (s.StartOnBoot ? "1" : "0") + " auto=" + (s.AutoRun ? "1" : "0") +
            " port=" + std::to_string(s.Port));
    return saveError;
  }
  Result<std::string> ConfigPath() override { return configPath; }

  Result<Settings> load = Settings{};
  Error saveError;
  Result<std::string> configPath = std::string("/home/u/.config/orvane/settings.json");

 private:
  Events& ev_;
};

class FakePeers final : public PeersStore {
 public:
  explicit FakePeers(Events& ev) : ev_(ev) {}
  Result<Peers> Load() override { return load; }
  // Succeeds whatever is saved, and writes the approved addresses after the flag, separated by
  // spaces, in the order the container gives them.
  Error Save(const Peers& p) override {
    std::string e = std::string("peers ask=") + (p.AskBeforeNewPhones ? "1" : "0");
    for (const auto& a : p.Approved) e += " " + a;
    ev_.Add(e);
    return {};
  }
  // Starts out as on a first run, with no peers file yet.
  Result<Peers> load =
      Error::Of("open peers.json: no such file or directory", std::make_error_code(std::errc::no_such_file_or_directory));

 private:
  Events& ev_;
};

// Records the questions and keeps their answers for the test to give.
class FakeQuestion final : public PhoneQuestion {
 public:
  explicit FakeQuestion(Events& ev) : ev_(ev) {}
  void Ask(const std::string& address, std::function<void(bool)> answer) override {
    ev_.Add("ask " + address);
    std::lock_guard lock(mu_);
    // A new question for the same address replaces the stored answer.
    answers_[address] = std::move(answer);
  }
  void Withdraw(const std::string& address) override { ev_.Add("withdraw " + address); }
  // Answers stay stored after use and after Withdraw, so a test can also answer late or twice. An
  // address never asked about makes at() throw.
  void Answer(const std::string& address, bool allow) {
    std::function<void(bool)> a;
    {
      std::lock_guard lock(mu_);
      a = answers_.at(address);
    }
    a(allow);
  }

 private:
  Events& ev_;
  std::mutex mu_;
  std::map<std::string, std::function<void(bool)>> answers_;
};

class FakeRuntime final : public ServerRuntime {
 public:
  explicit FakeRuntime(Events& ev) : ev_(ev) {}
  Error Start(const Context& ctx) override {
    std::lock_guard lock(mu_);
    ev_.Add("runtime.start");
    // Kept before the outcome is decided, so a failed start leaves its context here too.
    lastCtx = ctx;
    // Each call takes one entry off the front. With {error, Error{}} the first Start fails, the
    // second succeeds, and so do later ones, as the list is then empty. A failure leaves `running`
    // as it was.
    if (!startErrors.empty()) {
      Error e = startErrors.front();
      startErrors.erase(startErrors.begin());
      if (e.Failed()) return e;
    }
    running = true;
    return {};
  }
  Error Stop() override {
    std::lock_guard lock(mu_);
    ev_.Add("runtime.stop");
    running = false;
    return {};
  }
  bool Running() const override {
    std::lock_guard lock(mu_);
    return running;
  }
  int64_t ActiveConnections() const override {
    std::lock_guard lock(mu_);
    return active;
  }
  // Matches the exact text, so an error queued in startErrors counts as a taken port if it reads
  // "address in use".
  bool IsAddressInUse(const Error& err) const override { return err.Text() == "address in use"; }

  mutable std::mutex mu_;
  bool running = false;
  int64_t active = 0;
  std::vector<Error> startErrors;  // one per Start call, in order; an empty Error succeeds
  std::optional<Context> lastCtx;

 private:
  Events& ev_;
};

class FakeAdvertisement final : public Advertisement {
 public:
  // The number tells one advertisement from the next: number 2 records "adv2.close".
  FakeAdvertisement(Events& ev, int n) : ev_(ev), n_(n) {}
  void Close() override { ev_.Add("adv" + std::to_string(n_) + ".close"); }

 private:
  Events& ev_;
  int n_;
};

class FakeManager final : public startup::Manager {
 public:
  explicit FakeManager(Events& ev) : ev_(ev) {}
  Error Disable() override {
    ev_.Add("disable");
    return disableError;
  }
  Error Enable(const std::string& path) override {
    ev_.Add("enable " + path);
    return enableError;
  }
  // Stays false whatever Enable and Disable were asked to do; a test follows those calls through
  // the events.
  Result<bool> Status() override { return false; }
  bool SwitchedOff() override { return switchedOff; }
  Error enableError, disableError;
  std::atomic<bool> switchedOff{false};

 private:
  Events& ev_;
};

// A firewall whose policy the test sets; the elevated change records itself and may put
// the policy the system would then report in place.
class FakeFirewall final : public Firewall {
 public:
  explicit FakeFirewall(Events& ev) : ev_(ev) {}
  Result<FirewallPolicy> Read() override {
    // Runs before the lock is taken, so a read held up here does not block AllowPhones. The policy
    // is fetched afterwards and includes changes made in the meantime.
    if (duringRead) duringRead();
    std::lock_guard lock(mu_);
    ev_.Add("firewall.read");
    return policy;
  }
  Error AllowPhones(const std::string& exePath, int64_t port, bool alsoPublic) override {
    std::lock_guard lock(mu_);
    ev_.Add("firewall.allow " + exePath + " " + std::to_string(port) + (alsoPublic ? " private,public" : " private"));
    // Applied whether or not allowError is set, so a test can combine a reported failure with a
    // changed policy. Left empty, the policy stays as it was even when the call succeeds.
    if (afterAllow) policy = *afterAllow;
    return allowError;
  }
  bool ConfirmWarning(const std::string& title, const std::string&) override {
    ev_.Add("firewall.confirm " + title);
    return confirm;
  }
  void OpenNetworkSettings() override { ev_.Add("firewall.network-settings"); }
  std::atomic<bool> confirm{false};
  std::mutex mu_;
  Result<FirewallPolicy> policy = FirewallPolicy{};
  std::optional<FirewallPolicy> afterAllow;
  Error allowError;
  std::function<void()> duringRead;  // a slow read, held by the test

 private:
  Events& ev_;
};

// The status loop's ticker, moved one tick at a time by the test.
class FakeTickerControl {
 public:
  class FakeTicker final : public Ticker {
   public:
    explicit FakeTicker(FakeTickerControl& c) : c_(c) {}
    bool Wait(std::stop_token stop) override {
      // Registered before the lock is taken, because a stop already requested runs the callback
      // right here, and it locks the same mutex. On return the lock is released first, so the
      // callback's destructor can wait for a callback running on another thread.
      std::stop_callback onStop(stop, [this] {
        std::lock_guard lock(c_.mu_);
        c_.cv_.notify_all();
      });
      std::unique_lock lock(c_.mu_);
      // Counted on entry: arriving here means that the loop's previous pass is over, which is what
      // AwaitPasses and Tick wait for.
      ++c_.waits_;
      c_.cv_.notify_all();
      c_.cv_.wait(lock, [&] { return c_.released_ > c_.consumed_ || stop.stop_requested(); });
      // A stop wins over a tick released at the same moment, which then stays unconsumed.
      if (stop.stop_requested()) return false;
      ++c_.consumed_;
      return true;
    }

   private:
    FakeTickerControl& c_;
  };

  int Passes() {
    std::lock_guard lock(mu_);
    return waits_;
  }
  // Waits until the status loop has made `n` passes.
  bool AwaitPasses(int n) {
    std::unique_lock lock(mu_);
    return cv_.wait_for(lock, kLimit, [&] { return waits_ >= n; });
  }
  // One tick; returns once the pass it caused is over.
  bool Tick() {
    std::unique_lock lock(mu_);
    // The loop should already be blocked in Wait, for instance after AwaitPasses(1). With waits_
    // at 1 the target is 2, reached when the loop has used the tick and come back. If it had not
    // arrived yet, its first entry would count as the target.
    int target = waits_ + 1;
    ++released_;
    cv_.notify_all();
    return cv_.wait_for(lock, kLimit, [&] { return waits_ >= target; });
  }

 private:
  std::mutex mu_;
  std::condition_variable_any cv_;
  int waits_ = 0, released_ = 0, consumed_ = 0;
};

}  // namespace orvane::app::testing
