/*
 * Three indexes are kept in step here: entries by id, ids without a hello, and a record per
 * address. Admit fills all three, and Remove is where entries leave them, for Close and
 * CloseAddress too. Ids only rise, so the first in an ordered set is the oldest.
 */
#include "server/connection_registry.h"

namespace orvane::server {

std::optional<ConnectionRegistry::Id> ConnectionRegistry::Admit(const std::string& address, Closer close) {
  // Checked before the total, so an address at its limit cannot push out another connection.
  if (Count(address) >= limits_.perAddress) return std::nullopt;
  if (Total() >= limits_.total) {
    if (withoutHello_.empty()) return std::nullopt;
    Close(*withoutHello_.begin());
  }
  Id id = next_++;
  entries_.emplace(id, Entry{address, std::move(close)});
  withoutHello_.insert(id);
  Address& a = addresses_[address];
  ++a.count;
  a.withoutHello.insert(id);
  return id;
}

void ConnectionRegistry::Greeted(Id id) {
  auto it = entries_.find(id);
  if (it == entries_.end()) return;
  withoutHello_.erase(id);
  addresses_[it->second.address].withoutHello.erase(id);
}

void ConnectionRegistry::Remove(Id id) {
  auto it = entries_.find(id);
  if (it == entries_.end()) return;
  withoutHello_.erase(id);
  auto a = addresses_.find(it->second.address);
  a->second.withoutHello.erase(id);
  // Dropping the record at zero keeps addresses_ from growing with every address seen.
  if (--a->second.count == 0) addresses_.erase(a);
  entries_.erase(it);
}

void ConnectionRegistry::Close(Id id) {
  auto it = entries_.find(id);
  if (it == entries_.end()) return;
  // Moved out first, because Remove destroys the entry that holds it.
  Closer close = std::move(it->second.close);
  Remove(id);
  if (close) close();
}

void ConnectionRegistry::CloseAddress(const std::string& address) {
  auto a = addresses_.find(address);
  if (a == addresses_.end()) return;
  // Ids are collected first, since Close erases from the map being walked.
  std::vector<Id> ids;
  for (const auto& [id, entry] : entries_) {
    if (entry.address == address) ids.push_back(id);
  }
  for (Id id : ids) Close(id);
}

int64_t ConnectionRegistry::Count(const std::string& address) const {
  auto a = addresses_.find(address);
  return a == addresses_.end() ? 0 : a->second.count;
}

std::optional<ConnectionRegistry::Id> ConnectionRegistry::OldestWithoutHello(const std::string& address) const {
  auto a = addresses_.find(address);
  if (a == addresses_.end() || a->second.withoutHello.empty()) return std::nullopt;
  return *a->second.withoutHello.begin();
}

}  // namespace orvane::server
