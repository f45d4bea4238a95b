/*
 * Keeps two maps in step: entries_ holds one record per connection id, sources_ the ids that count
 * against each source. Admit fills both, Uncount takes an id out of the counts, and Remove also
 * erases the record. An evicted connection therefore lives on in entries_ alone, still listed if
 * it was, until Remove is called for it.
 */
#include "server/connection_registry.h"

#include <vector>

namespace orvane::server {

std::optional<ConnectionRegistry::Id> ConnectionRegistry::Admit(const std::string& source, std::string address,
                                                                Closer close) {
  // Checked before the total, so a source at its own limit is refused without costing another
  // source a connection.
  if (Count(source) >= limits_.perAddress) return std::nullopt;
  if (Total() >= limits_.total) {
    const std::optional<Id> victim = Victim();
    if (!victim) return std::nullopt;
    Evict(*victim);
  }
  Id id = next_++;
  entries_.emplace(id, Entry{source, Peer{std::move(address)}, std::move(close)});
  ++total_;
  Source& s = sources_[source];
  s.all.insert(id);
  s.withoutHello.insert(id);
  return id;
}

// With sources holding {3, 7} and {2, 9}, the tie goes to the second, as 2 is older than 3. If 2
// has said hello and 9 has not, 9 is the victim. Reading `*all.begin()` relies on Uncount erasing
// a source whose set has become empty.
std::optional<ConnectionRegistry::Id> ConnectionRegistry::Victim() const {
  // A few hundred sources at most (the total): a walk over them is cheaper than keeping
  // them sorted.
  const Source* most = nullptr;
  for (const auto& [name, s] : sources_) {
    if (!most || s.all.size() > most->all.size() ||
        (s.all.size() == most->all.size() && *s.all.begin() < *most->all.begin())) {
      most = &s;
    }
  }
  if (!most) return std::nullopt;
  return most->withoutHello.empty() ? *most->all.begin() : *most->withoutHello.begin();
}

void ConnectionRegistry::Greeted(Id id) {
  auto it = entries_.find(id);
  // An evicted id must stop here: `sources_[]` could otherwise create an empty Source, which
  // Victim would dereference.
  if (it == entries_.end() || !it->second.counted) return;
  sources_[it->second.source].withoutHello.erase(id);
}

void ConnectionRegistry::Uncount(Entry& e, Id id) {
  // Evict followed by Remove lowers total_ only once.
  if (!e.counted) return;
  e.counted = false;
  --total_;
  auto s = sources_.find(e.source);
  s->second.withoutHello.erase(id);
  s->second.all.erase(id);
  if (s->second.all.empty()) sources_.erase(s);
}

void ConnectionRegistry::Remove(Id id) {
  auto it = entries_.find(id);
  if (it == entries_.end()) return;
  Uncount(it->second, id);
  entries_.erase(it);
}

void ConnectionRegistry::Evict(Id id) {
  auto it = entries_.find(id);
  if (it == entries_.end()) return;
  Uncount(it->second, id);
  // Moved to a local first, since the closer may call Remove and destroy the entry it came from.
  if (Closer close = std::move(it->second.close)) close(Why::Evicted);
}

const ConnectionRegistry::Peer* ConnectionRegistry::PeerOf(Id id) const {
  auto it = entries_.find(id);
  return it == entries_.end() ? nullptr : &it->second.peer;
}

void ConnectionRegistry::List(Id id, uint64_t mark, bool loopback) {
  auto it = entries_.find(id);
  if (it == entries_.end()) return;
  it->second.listed = mark;
  it->second.peer.loopback = loopback;
}

std::optional<std::string> ConnectionRegistry::Unlist(Id id) {
  auto it = entries_.find(id);
  if (it == entries_.end() || !it->second.listed) return std::nullopt;
  // Cleared before the walk, so the connection does not match itself.
  it->second.listed = 0;
  // As many entries as the total allows: a walk is cheap beside a connection's end.
  for (const auto& [other, e] : entries_) {
    if (e.listed && e.peer.address == it->second.peer.address) return std::nullopt;
  }
  return it->second.peer.address;
}

void ConnectionRegistry::CloseListed(uint64_t upTo, const std::function<bool(const Peer&)>& which) {
  // Chosen first, then closed one by one: a closer may end connections of its own.
  std::vector<Id> closing;
  for (auto& [id, e] : entries_) {
    if (!e.listed || e.listed > upTo || !e.counted || !which(e.peer)) continue;
    // A later Unlist of this id then returns nothing.
    e.listed = 0;
    closing.push_back(id);
  }
  for (Id id : closing) {
    auto it = entries_.find(id);
    if (it == entries_.end()) continue;
    // Copied, not moved: the entry still counts, so a later Evict may need its closer.
    if (Closer close = it->second.close) close(Why::Shut);
  }
}

int64_t ConnectionRegistry::Count(const std::string& source) const {
  auto s = sources_.find(source);
  return s == sources_.end() ? 0 : static_cast<int64_t>(s->second.all.size());
}

}  // namespace orvane::server
