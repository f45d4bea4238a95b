/*
 * Decides what the mDNS responder sends and when, without touching a socket or a clock: callers
 * pass in the time and the received packets, and send what comes back. Probes, announcements and
 * delayed answers wait in pending_, sorted by due time; NextDue tells when to call Due, which
 * takes them out. Receive answers queries at once or queues the reply, and a conflicting response
 * makes it rename the service and probe afresh. A link is a position in interfaces_, shared with
 * advertised_ and the queued packets, so replacing the list in Reconfigure empties the queue.
 */
#include "discovery/engine.h"

#include <algorithm>
#include <random>

#include "support/log.h"

namespace orvane::discovery {

namespace {

class RealRandom : public Random {
 public:
  RealRandom() : gen_(std::random_device{}()) {}
  // The distribution includes both ends, hence n - 1. `n` must be at least 1, since 0 would wrap
  // to the largest value.
  uint32_t Below(uint32_t n) override { return std::uniform_int_distribution<uint32_t>(0, n - 1)(gen_); }

 private:
  std::mt19937 gen_;
};

// Both ends can come up: for 20 to 120 ms, Below(101) gives 0 to 100, added to 20. `hi` must not
// be less than `lo`.
std::chrono::milliseconds RandomIn(Random& random, std::chrono::milliseconds lo, std::chrono::milliseconds hi) {
  return lo + std::chrono::milliseconds(random.Below(static_cast<uint32_t>((hi - lo).count()) + 1));
}

}  // namespace

std::unique_ptr<Random> NewRandom() { return std::make_unique<RealRandom>(); }

const char* SendingText(Sending what) {
  switch (what) {
    case Sending::Probe:
      return "probe";
    case Sending::Announcement:
      return "announcement";
    case Sending::Goodbye:
      return "goodbye";
    case Sending::Answer:
      break;
  }
  return "answer";
}

Engine::Engine(const ServiceInfo& info, std::vector<NetInterface> interfaces, Random& random, TimePoint start)
    : info_(info), baseInstance_(info.instance), records_(info), interfaces_(std::move(interfaces)), random_(random) {
  // Keeps advertised_ parallel to interfaces_: the same position means the same link in both.
  for (const auto& iface : interfaces_) advertised_.push_back(AdvertisedAddresses(iface));
  Schedule(start);
}

// Queues two probes, then two rounds of announcements. Entries are appended in time order, not
// inserted, so pending_ must be empty on entry for it to stay sorted. With random pauses of 100
// and 200 ms, the probes leave at 0 and 100 ms and the first announcements at 300 ms.
void Engine::Schedule(TimePoint start) {
  // Can be encoded ahead of time because a rename clears pending_ before records_ changes.
  Outgoing probe{Encode(Probe(records_)), Route::Multicast, kEveryLink, std::nullopt, Sending::Probe};
  TimePoint t = start;
  for (int i = 0; i < 2; ++i) {
    pending_.push_back({t, probe});
    t += std::chrono::milliseconds(random_.Below(kProbePauseSpan.count()));
  }
  // Each interface hears its own addresses only (RFC 6762 section 6.2), as they are when
  // the announcement leaves: Due encodes it.
  for (auto at : {t, t + kAnnounceInterval}) {
    for (size_t link = 0; link < interfaces_.size(); ++link) {
      pending_.push_back({at, Outgoing{{}, Route::Multicast, link, std::nullopt, Sending::Announcement}});
    }
  }
}

// Refreshes addresses without moving, adding or dropping links, so queued packets keep valid
// positions. An interface absent from `current` stays in the list with no addresses.
void Engine::UpdateAddresses(const std::vector<NetInterface>& current) {
  if (current.empty()) return;  // the system could not say: what was known stays
  for (size_t link = 0; link < interfaces_.size(); ++link) {
    NetInterface& known = interfaces_[link];
    auto now = std::find_if(current.begin(), current.end(), [&](const NetInterface& i) {
      return i.index == known.index && i.name == known.name;
    });
    known.ipv4 = now == current.end() ? std::vector<IPv4>{} : now->ipv4;
    known.ipv6 = now == current.end() ? std::vector<IPv6>{} : now->ipv6;
    advertised_[link] = AdvertisedAddresses(known);
  }
}

// Entries with equal due times leave in the order they were inserted.
void Engine::Insert(TimePoint due, Outgoing out) {
  auto at = std::upper_bound(pending_.begin(), pending_.end(), due,
                             [](TimePoint t, const Pending& p) { return t < p.due; });
  pending_.insert(at, Pending{due, std::move(out)});
}

std::vector<Outgoing> Engine::Due(TimePoint now) {
  std::vector<Outgoing> out;
  if (closed_) return out;
  auto end = std::find_if(pending_.begin(), pending_.end(), [&](const Pending& p) { return p.due > now; });
  for (auto it = pending_.begin(); it != end; ++it) {
    if (it->out.what == Sending::Announcement) {
      probing_ = false;
      holding_ = false;  // nobody answered: the name is ours
      it->out.packet = Encode(Announcement(records_, advertised_[it->out.link]));
    }
    // Set only when the probe is handed out for sending, which is what lets CheckConflict act on a
    // response.
    if (it->out.what == Sending::Probe) probed_ = true;
    out.push_back(std::move(it->out));
  }
  pending_.erase(pending_.begin(), end);
  return out;
}

std::optional<Engine::TimePoint> Engine::NextDue() const {
  if (closed_ || pending_.empty()) return std::nullopt;
  return pending_.front().due;
}

// Legacy and other unicast replies have separate budgets, so using up one leaves the other intact.
// The window is fixed, not sliding: it opens with the first reply counted and is replaced by the
// first call a second or more later.
bool Engine::Spend(bool legacy, TimePoint now) {
  Window& w = legacy ? legacyBudget_ : unicastBudget_;
  if (w.count == 0 || now - w.start >= std::chrono::seconds(1)) w = Window{now, 0};
  if (w.count >= kUnicastPerSecond) return false;
  ++w.count;
  return true;
}

std::optional<size_t> Engine::LinkOf(const Incoming& in) const {
  if (in.interfaceIndex == 0) return std::nullopt;
  for (size_t i = 0; i < interfaces_.size(); ++i) {
    // An interface carries a separate index for IPv4, so the sender's family selects which one to
    // compare.
    if ((in.source.v6 ? interfaces_[i].index : interfaces_[i].ipv4Index) == in.interfaceIndex) return i;
  }
  return std::nullopt;
}

// While our name is being probed, any record of that name in another host's response that
// is not ours means the name is taken (RFC 6762 sections 8.1 and 9): the next free
// "<name> (n)" is probed instead. Only an answer after a probe for the name counts, so a
// flood of responses costs at most one rename per probe sent.
void Engine::CheckConflict(const Message& response, TimePoint now) {
  if (!probing_ || !probed_) return;
  // A TTL of 0 is a goodbye, where a host gives the name up instead of claiming it. Our own
  // records, looped back, are told apart by their data.
  auto theirs = [&](const Record& rec) {
    return rec.ttl != 0 && SameName(rec.name, records_.instanceName) && !SameData(rec, records_.srv) &&
           !SameData(rec, records_.txt);
  };
  if (std::none_of(response.answers.begin(), response.answers.end(), theirs) &&
      std::none_of(response.additionals.begin(), response.additionals.end(), theirs)) {
    return;
  }
  probed_ = false;
  pending_.clear();
  while (!renamedAt_.empty() && now - renamedAt_.front() >= kRenameWindow) renamedAt_.pop_front();
  // Only renames younger than kRenameWindow are still listed here. Once holding_ is set, further
  // conflicts skip this block, so the message is logged once per hold; Due ends the hold when an
  // announcement leaves.
  if (!holding_ && renamedAt_.size() >= static_cast<size_t>(kMaxRenames)) {
    holding_ = true;
    log::Printf("mdns: the service name \"%s\" is taken on the network too, after %d renames in a short time: "
                "keeping it and probing it again every %d s",
                info_.instance.c_str(), kMaxRenames,
                static_cast<int>(std::chrono::duration_cast<std::chrono::seconds>(kHoldPause).count()));
  }
  if (holding_) {
    Schedule(now + kHoldPause);
    return;
  }
  renamedAt_.push_back(now);
  std::string taken = info_.instance;
  ++renames_;
  // Numbering starts from the name first configured, so suffixes do not pile up: the first rename
  // passes 2, the second 3.
  info_.instance = RenamedInstance(baseInstance_, renames_ + 1);
  records_ = Records(info_);
  log::Printf("mdns: the service name \"%s\" is taken on the network, probing \"%s\"", taken.c_str(),
              info_.instance.c_str());
  Schedule(now);
}

std::vector<Outgoing> Engine::Receive(const Incoming& in, TimePoint now) {
  std::vector<Outgoing> out;
  if (closed_) return out;
  auto link = LinkOf(in);
  // Without a known link there are no addresses to answer with, so the packet is dropped.
  if (!link) return out;
  auto message = Decode(in.packet);
  if (message.Failed()) return out;
  if (message->flags & kFlagResponse) {
    // Responses from any other port are not multicast DNS (RFC 6762 section 6).
    if (in.sourcePort == kMdnsPort) CheckConflict(message.Value(), now);
    return out;
  }
  Family family = in.source.v6 ? Family::V6 : Family::V4;
  std::optional<bool> onLink;  // looked up once, for the first unicast reply
  for (Answer& a : AnswerQuery(message.Value(), in.sourcePort, records_, advertised_[*link])) {
    if (a.defence && probing_) continue;  // a name still being probed is not ours to defend
    if (a.unicast) {
      // Unicast replies go only to senders on the arrival interface's own subnets (RFC 6762
      // sections 5.5 and 11); the budget is spent only on a reply that will be sent.
      if (!onLink) onLink = OnLink(interfaces_[*link], in.source);
      if (!*onLink || !Spend(a.legacy, now)) continue;
      out.push_back(Outgoing{Encode(a.message), Route::Sender, *link, family, Sending::Answer});
      continue;
    }
    // Defence has its own key, so a recent ordinary Instance answer does not hold back the reply
    // to a probe.
    auto key = std::make_tuple(*link, in.source.v6, a.defence ? -1 : static_cast<int>(a.kind));
    auto last = lastMulticast_.find(key);
    auto interval = a.defence ? std::chrono::duration_cast<Clock::Duration>(kDefenceInterval)
                              : std::chrono::duration_cast<Clock::Duration>(kMulticastInterval);
    if (last != lastMulticast_.end() && now < last->second + interval) continue;
    TimePoint due = a.Shared() ? now + RandomIn(random_, kSharedDelayMin, kSharedDelayMax) : now;
    // Storing the due time, not the query time, also covers a reply still waiting: if one is due
    // in 80 ms, a repeat of the question after 30 ms queues nothing more.
    lastMulticast_[key] = due;
    Outgoing o{Encode(a.message), Route::Multicast, *link, family, Sending::Answer};
    if (due == now) {
      out.push_back(std::move(o));
    } else {
      Insert(due, std::move(o));
    }
  }
  return out;
}

// Returns goodbyes for withdrawn addresses and queues what must follow: probes and announcements
// when the links differ or were rejoined, announcements alone when only advertised addresses
// differ. Links are compared by position, so a mere reordering counts as a new set.
std::vector<Outgoing> Engine::Reconfigure(const std::vector<NetInterface>& current, TimePoint now, bool rejoined) {
  if (closed_) return {};
  const auto sameLink = [](const NetInterface& a, const NetInterface& b) { return a.index == b.index && a.name == b.name; };
  std::vector<Addresses> next;
  for (const auto& iface : current) next.push_back(AdvertisedAddresses(iface));
  bool newLink = current.size() != interfaces_.size();
  for (size_t i = 0; !newLink && i < current.size(); ++i) newLink = !sameLink(current[i], interfaces_[i]);
  if (!newLink && !rejoined && next == advertised_) {
    // LinkOf and OnLink read this list, so it is replaced even when there is nothing to announce.
    interfaces_ = current;  // prefixes and addresses that are not advertised may differ
    return {};
  }
  std::vector<Outgoing> out;
  for (size_t was = 0; was < interfaces_.size(); ++was) {
    for (size_t is = 0; is < current.size(); ++is) {
      if (!sameLink(interfaces_[was], current[is])) continue;
      Addresses gone = Removed(advertised_[was], next[is]);
      // The goodbye carries the link's position in the new list, which is in force by the time the
      // caller gets the packet.
      if (!gone.Empty())
        out.push_back(Outgoing{Encode(AddressGoodbye(records_, gone)), Route::Multicast, is, std::nullopt, Sending::Goodbye});
    }
  }
  interfaces_ = current;
  advertised_ = std::move(next);
  // Link positions have changed meaning: what waited for the old ones goes.
  pending_.clear();
  lastMulticast_.clear();
  TimePoint start = now;
  // Holds the latest start times, oldest first. When it is full, the new start waits until a
  // minute after the oldest: if that was 20 s ago, sending begins in 40 s. Dropping the oldest
  // keeps the size at the limit.
  if (restarts_.size() == static_cast<size_t>(kRestartsPerMinute)) {
    start = std::max(now, restarts_.front() + std::chrono::minutes(1));
    restarts_.pop_front();
  }
  restarts_.push_back(start);
  if (newLink || rejoined) {
    probing_ = true;
    // A response counts as a conflict again only after a new probe has gone out.
    probed_ = false;
    Schedule(start);
  } else {
    for (auto at : {start, start + kAnnounceInterval}) {
      for (size_t link = 0; link < interfaces_.size(); ++link) {
        pending_.push_back({at, Outgoing{{}, Route::Multicast, link, std::nullopt, Sending::Announcement}});
      }
    }
  }
  return out;
}

// The goodbye is returned once, and the caller has to send it. Afterwards Due, Receive and
// Reconfigure return nothing.
std::vector<Outgoing> Engine::Close() {
  if (closed_) return {};
  closed_ = true;
  pending_.clear();
  return {Outgoing{Encode(Goodbye(records_)), Route::Multicast, kEveryLink, std::nullopt, Sending::Goodbye}};
}

}  // namespace orvane::discovery
