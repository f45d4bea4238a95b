#include "discovery/engine.h"

#include <algorithm>
#include <random>

namespace orvane::discovery {

namespace {

class realRandom : public Random {
 public:
  realRandom() : gen_(std::random_device{}()) {}
  uint32_t Below(uint32_t n) override { return std::uniform_int_distribution<uint32_t>(0, n - 1)(gen_); }

 private:
  std::mt19937 gen_;
};

std::chrono::milliseconds randomIn(Random& random, std::chrono::milliseconds lo,
                                   std::chrono::milliseconds hi) {
  return lo + std::chrono::milliseconds(random.Below(static_cast<uint32_t>((hi - lo).count()) + 1));
}

}  // namespace

std::unique_ptr<Random> NewRandom() { return std::make_unique<realRandom>(); }

Engine::Engine(Records records, Random& random, TimePoint start)
    : records_(std::move(records)), random_(random) {
  auto unsolicited = [](Message m, const char* what) {
    return Outgoing{Encode(m), Route::Everywhere, -1, what};
  };
  Outgoing probe = unsolicited(Probe(records_), "probe");
  Outgoing announcement = unsolicited(Announcement(records_), "announcement");
  TimePoint t = start;
  for (int i = 0; i < 2; ++i) {
    pending_.push_back({t, probe});
    t += std::chrono::milliseconds(random_.Below(kProbePauseSpan.count()));
  }
  pending_.push_back({t, announcement});
  pending_.push_back({t + kAnnounceInterval, announcement});
}

std::vector<Outgoing> Engine::Due(TimePoint now) {
  std::vector<Outgoing> out;
  if (closed_) return out;
  auto end = std::find_if(pending_.begin(), pending_.end(), [&](const Pending& p) { return p.due > now; });
  for (auto it = pending_.begin(); it != end; ++it) out.push_back(std::move(it->out));
  pending_.erase(pending_.begin(), end);
  return out;
}

std::optional<Engine::TimePoint> Engine::NextDue() const {
  if (closed_ || pending_.empty()) return std::nullopt;
  return pending_.front().due;
}

bool Engine::allowUnicast(int socket, TimePoint now) {
  Window& w = unicast_[socket];
  if (w.count == 0 || now - w.start >= std::chrono::seconds(1)) w = Window{now, 0};
  if (w.count >= kUnicastPerSecond) return false;
  ++w.count;
  return true;
}

std::vector<Outgoing> Engine::Receive(std::span<const uint8_t> packet, int socket,
                                      uint16_t sourcePort, TimePoint now) {
  std::vector<Outgoing> out;
  if (closed_) return out;
  auto query = Decode(packet);
  if (!query) return out;
  for (Answer& a : AnswerQuery(*query, sourcePort, records_)) {
    Outgoing o{Encode(a.message), a.unicast ? Route::Sender : Route::Group, socket, "answer"};
    if (a.unicast) {
      bool repeated = std::any_of(out.begin(), out.end(), [&](const Outgoing& p) { return p.packet == o.packet; });
      if (!repeated && allowUnicast(socket, now)) out.push_back(std::move(o));
      continue;
    }
    auto key = std::make_pair(socket, a.kind);
    auto last = lastMulticast_.find(key);
    if (last != lastMulticast_.end() && now < last->second + kMulticastInterval) continue;
    TimePoint due = a.shared() ? now + randomIn(random_, kSharedDelayMin, kSharedDelayMax) : now;
    lastMulticast_[key] = due;
    if (due == now) {
      out.push_back(std::move(o));
    } else {
      auto at = std::upper_bound(pending_.begin(), pending_.end(), due,
                                 [](TimePoint t, const Pending& p) { return t < p.due; });
      pending_.insert(at, Pending{due, std::move(o)});
    }
  }
  return out;
}

std::vector<Outgoing> Engine::Close() {
  if (closed_) return {};
  closed_ = true;
  pending_.clear();
  return {Outgoing{Encode(Goodbye(records_)), Route::Everywhere, -1, "goodbye"}};
}

}  // namespace orvane::discovery
