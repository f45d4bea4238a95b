/*
 * Asks about a new phone through a desktop notification and hands the click back as true or false.
 * Ask records the question under the phone's address and queues a Notify call; Notified stores the
 * id from the reply, and Ended uses that id to match the server's signals to the question.
 * Withdraw takes a question back, at once or when its id arrives. Notify and its callbacks run on
 * the loop's thread, while the map of questions, guarded by mu, is shared with the callers'
 * threads.
 */
#include "app/sni/notification_question.h"

#include <gio/gio.h>

#include <map>
#include <mutex>
#include <thread>

#include "app/sni/session_bus.h"
#include "support/log.h"

namespace orvane::app {

namespace {
constexpr const char* kName = "org.freedesktop.Notifications";
constexpr const char* kPath = "/org/freedesktop/Notifications";
constexpr int kTimeoutMs = 5000;
}  // namespace

// Callbacks hold raw pointers to this, so the thread must be stopped and joined before it is
// freed. NotificationQuestion's destructor does that and releases conn, ctx and loop.
struct NotificationQuestion::State {
  GDBusConnection* conn = nullptr;
  GMainContext* ctx = nullptr;
  GMainLoop* loop = nullptr;
  guint actionSignal = 0, closedSignal = 0;
  std::thread thread;

  std::mutex mu;  // guards the questions
  struct Question {
    std::function<void(bool)> answer;
    uint32_t id = 0;       // the server's, once it answered the Notify call
    bool withdrawn = false;
  };
  std::map<std::string, Question> questions;
  bool unavailableLogged = false;

  // Runs fn on the loop's thread.
  void Invoke(std::function<void()> fn) {
    // The heap copy outlives this call, since fn may run later; the last argument deletes it after
    // the run. Called on the loop's own thread, GLib runs fn at once, inside this call.
    auto* heap = new std::function<void()>(std::move(fn));
    g_main_context_invoke_full(
        ctx, G_PRIORITY_DEFAULT,
        [](gpointer p) -> gboolean {
          (*static_cast<std::function<void()>*>(p))();
          return G_SOURCE_REMOVE;
        },
        heap, [](gpointer p) { delete static_cast<std::function<void()>*>(p); });
  }

  // Takes no lock, because Withdraw can get here with mu held when it is called on the loop's
  // thread.
  void Close(uint32_t id) {
    g_dbus_connection_call(conn, kName, kPath, kName, "CloseNotification", g_variant_new("(u)", id), nullptr,
                           G_DBUS_CALL_FLAGS_NONE, kTimeoutMs, nullptr, nullptr, nullptr);
  }

  // On the loop: the server's reply to Notify.
  void Notified(const std::string& address, GVariant* reply, GError* err) {
    uint32_t id = 0;
    if (reply) g_variant_get(reply, "(u)", &id);
    std::lock_guard lock(mu);
    auto it = questions.find(address);
    if (!reply) {
      if (!unavailableLogged) log::Printf("no desktop notification to ask with: %s", err ? err->message : "no reply");
      unavailableLogged = true;
      // Dropping the entry lets a later Ask for this address try again instead of passing for a
      // duplicate.
      if (it != questions.end()) questions.erase(it);
      return;
    }
    // Withdrawn while the call was under way: only now is there an id to close the notification
    // by.
    if (it == questions.end() || it->second.withdrawn) {
      if (it != questions.end()) questions.erase(it);
      Close(id);
      return;
    }
    it->second.id = id;
  }

  // On the loop: an action or a close for notification `id`.
  void Ended(uint32_t id, const char* action) {
    // Copied out and called after mu is released, so the callback may itself call Ask or Withdraw
    // without locking mu twice.
    std::function<void(bool)> answer;
    bool allow = false;
    {
      std::lock_guard lock(mu);
      for (auto it = questions.begin(); it != questions.end(); ++it) {
        // Entries still waiting for their reply hold id 0, so a signal carrying 0 must not match
        // them.
        if (it->second.id != id || id == 0) continue;
        if (action) {
          answer = it->second.answer;
          allow = std::string_view(action) == "allow";
          // Another action ends the question unanswered, as a close does: "allow" leads to
          // answer(true), "deny" to answer(false), "default" to no call.
          if (!allow && std::string_view(action) != "deny") answer = nullptr;
        }
        // A NotificationClosed that follows the action then finds no entry and does nothing.
        questions.erase(it);
        break;
      }
    }
    if (answer) answer(allow);
  }
};

std::unique_ptr<NotificationQuestion> NotificationQuestion::Connect(const std::string& busAddress) {
  if (busAddress.empty()) return nullptr;
  GDBusConnection* conn = ConnectSessionBus(busAddress);
  if (!conn) return nullptr;
  auto s = std::make_shared<State>();
  s->conn = conn;
  s->ctx = g_main_context_new();
  s->loop = g_main_loop_new(s->ctx, FALSE);
  // Signal subscriptions are served on the thread-default context at subscription time.
  g_main_context_push_thread_default(s->ctx);
  s->actionSignal = g_dbus_connection_signal_subscribe(
      conn, kName, kName, "ActionInvoked", kPath, nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
      [](GDBusConnection*, const char*, const char*, const char*, const char*, GVariant* params, gpointer p) {
        uint32_t id = 0;
        const char* action = nullptr;
        g_variant_get(params, "(u&s)", &id, &action);
        static_cast<State*>(p)->Ended(id, action);
      },
      s.get(), nullptr);
  s->closedSignal = g_dbus_connection_signal_subscribe(
      conn, kName, kName, "NotificationClosed", kPath, nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
      [](GDBusConnection*, const char*, const char*, const char*, const char*, GVariant* params, gpointer p) {
        uint32_t id = 0, reason = 0;
        g_variant_get(params, "(uu)", &id, &reason);
        static_cast<State*>(p)->Ended(id, nullptr);
      },
      s.get(), nullptr);
  g_main_context_pop_thread_default(s->ctx);
  s->thread = std::thread([state = s.get()] {
    // With ctx as this thread's default, replies to calls started here are delivered here too.
    g_main_context_push_thread_default(state->ctx);
    g_main_loop_run(state->loop);
    g_main_context_pop_thread_default(state->ctx);
  });
  return std::unique_ptr<NotificationQuestion>(new NotificationQuestion(std::move(s)));
}

NotificationQuestion::NotificationQuestion(std::shared_ptr<State> state) : s_(std::move(state)) {}

NotificationQuestion::~NotificationQuestion() {
  State* s = s_.get();
  // Sent through the context because a quit made before the thread has entered g_main_loop_run
  // would be lost. The join below means this must not run on the loop's thread.
  s->Invoke([s] { g_main_loop_quit(s->loop); });
  s->thread.join();
  g_dbus_connection_signal_unsubscribe(s->conn, s->actionSignal);
  g_dbus_connection_signal_unsubscribe(s->conn, s->closedSignal);
  g_dbus_connection_close_sync(s->conn, nullptr, nullptr);
  g_object_unref(s->conn);
  g_main_loop_unref(s->loop);
  g_main_context_unref(s->ctx);
}

void NotificationQuestion::Ask(const std::string& address, std::function<void(bool)> answer) {
  {
    std::lock_guard lock(s_->mu);
    // One question per address: a second Ask while the first is pending is dropped along with its
    // callback.
    if (s_->questions.contains(address)) return;
    s_->questions[address] = {std::move(answer), 0, false};
  }
  State* s = s_.get();
  s->Invoke([s, address] {
    GVariantBuilder actions;
    g_variant_builder_init(&actions, G_VARIANT_TYPE("as"));
    for (const char* a : {"allow", "Allow", "deny", "Deny"}) g_variant_builder_add(&actions, "s", a);
    const std::string body = "Allow the phone at " + address + " to control this computer?";
    // Freed by the reply callback, which GDBus calls on success, error and timeout alike.
    auto* context = new std::pair<State*, std::string>(s, address);
    // The first 0 asks for a new notification instead of replacing one; the last 0 means it does
    // not expire by itself. The actions alternate key and label, and the key is what ActionInvoked
    // brings back.
    g_dbus_connection_call(
        s->conn, kName, kPath, kName, "Notify",
        g_variant_new("(susssasa{sv}i)", "Orvane Server", 0u, "", "Orvane Server", body.c_str(), &actions, nullptr, 0),
        G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, kTimeoutMs, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer p) {
          auto* c = static_cast<std::pair<State*, std::string>*>(p);
          GError* err = nullptr;
          GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &err);
          c->first->Notified(c->second, reply, err);
          if (reply) g_variant_unref(reply);
          if (err) g_error_free(err);
          delete c;
        },
        context);
  });
}

void NotificationQuestion::Withdraw(const std::string& address) {
  std::lock_guard lock(s_->mu);
  auto it = s_->questions.find(address);
  if (it == s_->questions.end()) return;
  if (it->second.id == 0) {
    it->second.withdrawn = true;  // closed once the server has named it
    return;
  }
  State* s = s_.get();
  // The id is copied into the lambda because the entry is erased right after.
  s->Invoke([s, id = it->second.id] { s->Close(id); });
  s_->questions.erase(it);
}

}  // namespace orvane::app
