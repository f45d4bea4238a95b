#pragma once
// The live connections, by source (an IPv4 address, an IPv6 /64: see SourceText): how many
// each source holds, which have not yet said hello, and which to close when the server is
// full. Used on the I/O thread only.
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>

namespace orvane::server {

class ConnectionRegistry {
 public:
  using Id = uint64_t;
  using Closer = std::function<void()>;
  struct Limits {
    int64_t perAddress;  // per source
    int64_t total;
  };

  explicit ConnectionRegistry(Limits limits) : limits_(limits) {}

  // Makes room for a new connection from this source: nothing when the source already holds
  // its limit. When the server is full, the source holding the most connections (of those
  // tied, the one with the oldest connection) gives up one for it, hello or not: its oldest
  // without a hello, else its oldest. So a new source always gets in, and one source can
  // hold no more than any other. The closer ends the connection; the registry forgets it
  // before calling it.
  std::optional<Id> Admit(const std::string& source, Closer close);
  // Said hello: closed to make room only after the source's connections without one.
  void Greeted(Id id);
  // The connection ended (an id no longer known is ignored).
  void Remove(Id id);

  int64_t Count(const std::string& source) const;
  int64_t Total() const { return static_cast<int64_t>(entries_.size()); }

 private:
  struct Entry {
    std::string source;
    Closer close;
  };
  struct Source {
    std::set<Id> all;           // ids rise with the order of acceptance
    std::set<Id> withoutHello;
  };
  // Forgets the connection, then closes it.
  void Close(Id id);
  // The connection to close when the server is full.
  std::optional<Id> Victim() const;

  Limits limits_;
  Id next_ = 1;
  std::map<Id, Entry> entries_;
  std::map<std::string, Source> sources_;
};

}  // namespace orvane::server
