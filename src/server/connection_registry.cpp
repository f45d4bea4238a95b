#include "server/connection_registry.h"

namespace orvane::server {

std::optional<ConnectionRegistry::Id> ConnectionRegistry::Admit(const std::string& source, Closer close) {
  if (Count(source) >= limits_.perAddress) return std::nullopt;
  if (Total() >= limits_.total) {
    const std::optional<Id> victim = Victim();
    if (!victim) return std::nullopt;
    Close(*victim);
  }
  Id id = next_++;
  entries_.emplace(id, Entry{source, std::move(close)});
  Source& s = sources_[source];
  s.all.insert(id);
  s.withoutHello.insert(id);
  return id;
}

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
  if (it == entries_.end()) return;
  sources_[it->second.source].withoutHello.erase(id);
}

void ConnectionRegistry::Remove(Id id) {
  auto it = entries_.find(id);
  if (it == entries_.end()) return;
  auto s = sources_.find(it->second.source);
  s->second.withoutHello.erase(id);
  s->second.all.erase(id);
  if (s->second.all.empty()) sources_.erase(s);
  entries_.erase(it);
}

void ConnectionRegistry::Close(Id id) {
  auto it = entries_.find(id);
  if (it == entries_.end()) return;
  Closer close = std::move(it->second.close);
  Remove(id);
  if (close) close();
}

int64_t ConnectionRegistry::Count(const std::string& source) const {
  auto s = sources_.find(source);
  return s == sources_.end() ? 0 : static_cast<int64_t>(s->second.all.size());
}

}  // namespace orvane::server
