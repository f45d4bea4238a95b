#pragma once
// The responder's behaviour without sockets or real time: the start-up schedule (two
// probes, two announcements a second apart), the answers to received queries with their
// delays and rate limits, and the goodbye. The caller passes the time in and sends what
// comes out; the transport runs it on one thread.
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "discovery/answer.h"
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

enum class Route {
  Everywhere,  // multicast on every interface of every family
  Group,       // multicast on every interface of the socket the query came in on
  Sender,      // unicast to the query's source address and port, on that socket
};

struct Outgoing {
  std::vector<uint8_t> packet;
  Route route = Route::Everywhere;
  int socket = -1;  // the receiving socket, for Group and Sender
  const char* what = "answer";  // "probe", "announcement", "goodbye" or "answer"
};

// Rate limits (RFC 6762 section 6 leaves the numbers to the responder):
// - the same multicast answer (by question kind) goes out on a socket at most once per
//   second; a query that comes while one is waiting or within that second gets nothing
//   more, since the peer hears the answer on the group anyway;
// - unicast answers on one socket are capped at kUnicastPerSecond in any one-second
//   window, so a flood of unicast queries cannot turn the responder into an amplifier;
// - within one received message, identical replies are sent once.
// Probes, announcements and the goodbye are not limited.
constexpr auto kMulticastInterval = std::chrono::seconds(1);
constexpr int kUnicastPerSecond = 32;
// Random delay before a multicast answer holding only shared records.
constexpr auto kSharedDelayMin = std::chrono::milliseconds(20);
constexpr auto kSharedDelayMax = std::chrono::milliseconds(120);
constexpr auto kProbePauseSpan = std::chrono::milliseconds(250);  // pauses are 0..249 ms
constexpr auto kAnnounceInterval = std::chrono::seconds(1);

class Engine {
 public:
  using TimePoint = Clock::TimePoint;

  Engine(Records records, Random& random, TimePoint start);

  // What is due at `now`: probes, announcements and delayed answers, in order.
  std::vector<Outgoing> Due(TimePoint now);
  // When Due next has something; nothing once closed and when no work is left.
  std::optional<TimePoint> NextDue() const;
  // The replies to one received packet; a packet that does not decode gets none.
  std::vector<Outgoing> Receive(std::span<const uint8_t> packet, int socket, uint16_t sourcePort,
                                TimePoint now);
  // The goodbye. Afterwards the engine sends nothing more.
  std::vector<Outgoing> Close();

  const Records& records() const { return records_; }

 private:
  struct Pending {
    TimePoint due;
    Outgoing out;
  };
  bool allowUnicast(int socket, TimePoint now);

  Records records_;
  Random& random_;
  bool closed_ = false;
  std::vector<Pending> pending_;  // ordered by due time
  std::map<std::pair<int, AnswerKind>, TimePoint> lastMulticast_;
  struct Window {
    TimePoint start;
    int count = 0;
  };
  std::map<int, Window> unicast_;
};

}  // namespace orvane::discovery
