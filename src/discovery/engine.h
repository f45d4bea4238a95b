#pragma once
// The responder's behaviour without sockets or real time: the start-up schedule (two
// probes, two announcements a second apart), conflicts over the instance name, the
// answers to received queries with their delays and rate limits, and the goodbye. The
// caller passes the time in and sends what comes out; the transport runs it on one thread.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <tuple>
#include <vector>

#include "discovery/answer.h"
#include "discovery/interfaces.h"
#include "discovery/records.h"
#include "support/clock.h"

namespace orvane::discovery {

// Uniform random numbers; tests give a fixed sequence.
class Random {
 public:
  virtual ~Random() = default;
  // A number in [0, n); n > 0.
  virtual uint32_t Below(uint32_t n) = 0;
};
std::unique_ptr<Random> NewRandom();

enum class Family { V4, V6 };

enum class Route {
  Multicast,  // to the group, on the interface and family given (or every one)
  Sender,     // unicast to the received packet's source address and port, on its socket
};

enum class Sending { Probe, Announcement, Goodbye, Answer };
// "probe", "announcement", "goodbye" or "answer", for log lines.
const char* SendingText(Sending what);

// Everywhere in Outgoing::link: every interface.
constexpr size_t kEveryLink = static_cast<size_t>(-1);

struct Outgoing {
  std::vector<uint8_t> packet;
  Route route = Route::Multicast;
  size_t link = kEveryLink;  // position in the interface list the engine was given
  std::optional<Family> family;  // none: both families
  Sending what = Sending::Answer;
};

// One received packet and where it came from.
struct Incoming {
  std::span<const uint8_t> packet;
  SourceAddress source;
  uint16_t sourcePort = 0;
  uint32_t interfaceIndex = 0;  // the arrival interface as the socket reported it
};

// Rate limits (RFC 6762 section 6 leaves the numbers to the responder):
// - the same multicast answer (by question kind) goes out on an interface and family at
//   most once per second; a query that comes while one is waiting or within that second
//   gets nothing more, since the peer hears the answer on the group anyway; the answer to
//   another host's probe at most once per 250 ms;
// - legacy unicast replies and replies to the unicast-response bit each have their own
//   budget of kUnicastPerSecond in any one-second window, so a flood of one kind neither
//   turns the responder into an amplifier nor starves the other kind;
// - within one received message, each kind of answer is sent once.
// Probes, announcements and the goodbye are not limited.
constexpr auto kMulticastInterval = std::chrono::seconds(1);
constexpr auto kDefenceInterval = std::chrono::milliseconds(250);
constexpr int kUnicastPerSecond = 32;
// Random delay before a multicast answer holding only shared records.
constexpr auto kSharedDelayMin = std::chrono::milliseconds(20);
constexpr auto kSharedDelayMax = std::chrono::milliseconds(120);
constexpr auto kProbePauseSpan = std::chrono::milliseconds(250);  // pauses are 0..249 ms
constexpr auto kAnnounceInterval = std::chrono::seconds(1);
// Renames within kRenameWindow, at most. A host that answers every probe, whatever the
// name, would have us rename (and log it) for as long as it likes: after this many, the
// name is kept and probed again every kHoldPause until nobody answers, logged once. This
// probes less often than RFC 6762 section 8.1 asks (five seconds after fifteen conflicts in
// ten).
constexpr int kMaxRenames = 3;
constexpr auto kRenameWindow = std::chrono::minutes(1);
constexpr auto kHoldPause = std::chrono::minutes(1);

// RFC 6762 section 8.4: records are updated at most ten times a minute.
constexpr int kRestartsPerMinute = 10;

class Engine {
 public:
  using TimePoint = Clock::TimePoint;

  // `interfaces`: those the transport listens on; every one is announced on with its own
  // addresses.
  Engine(const ServiceInfo& info, std::vector<NetInterface> interfaces, Random& random, TimePoint start);

  // What is due at `now`: probes, announcements and delayed answers, in order.
  std::vector<Outgoing> Due(TimePoint now);
  // When Due next has something; nothing once closed and when no work is left.
  std::optional<TimePoint> NextDue() const;
  // The replies to one received packet; a packet that does not decode, or that came in on
  // an interface this engine does not know, gets none.
  std::vector<Outgoing> Receive(const Incoming& in, TimePoint now);
  // The goodbye. Afterwards the engine sends nothing more.
  std::vector<Outgoing> Close();
  // Takes the addresses the interfaces have now (matched by index and name): an address
  // that became deprecated, or was removed, goes out no more; an interface that is gone
  // keeps no address. The set of interfaces stays the one the engine was made with. An
  // empty list (the system could not say) changes nothing.
  void UpdateAddresses(const std::vector<NetInterface>& current);

  // Follows the network (RFC 6762 sections 8.1 and 8.4): takes `current` as the interfaces
  // to announce on from now (the transport's joined ones, in its order). An interface that
  // appeared, or `rejoined` (a resume from sleep), starts probing and announcing afresh; an
  // advertised address that appeared or went starts the two announcements again; an
  // address gone from an interface still here is withdrawn there at once (TTL 0). Nothing
  // changed: nothing is sent. Restarts are limited to kRestartsPerMinute in any minute;
  // one over it waits for the minute to pass. Delayed answers are dropped.
  std::vector<Outgoing> Reconfigure(const std::vector<NetInterface>& current, TimePoint now, bool rejoined = false);

  const Records& CurrentRecords() const { return records_; }
  // True while the current name is being probed (before its first announcement).
  bool Probing() const { return probing_; }

 private:
  struct Pending {
    TimePoint due;
    Outgoing out;
  };
  void Schedule(TimePoint start);
  void Insert(TimePoint due, Outgoing out);
  void CheckConflict(const Message& response, TimePoint now);
  bool Spend(bool legacy, TimePoint now);
  std::optional<size_t> LinkOf(const Incoming& in) const;

  ServiceInfo info_;
  std::string baseInstance_;
  uint64_t renames_ = 0;
  Records records_;
  std::vector<NetInterface> interfaces_;
  std::vector<Addresses> advertised_;  // per interface
  Random& random_;
  bool closed_ = false;
  bool probing_ = true;
  bool probed_ = false;  // a probe for the current name has gone out
  std::deque<TimePoint> renamedAt_;  // the renames within kRenameWindow
  bool holding_ = false;             // renamed too often: the name is kept and probed later
  std::vector<Pending> pending_;     // ordered by due time
  std::map<std::tuple<size_t, bool, int>, TimePoint> lastMulticast_;  // link, IPv6, kind
  struct Window {
    TimePoint start;
    int count = 0;
  };
  Window legacyBudget_, unicastBudget_;
  std::deque<TimePoint> restarts_;  // the last kRestartsPerMinute restarts by Reconfigure
};

}  // namespace orvane::discovery
