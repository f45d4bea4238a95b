#pragma once
// The live connections, the one list of them: by source (an IPv4 address, an IPv6 /64: see
// SourceText) how many each holds, which have not yet said hello, which to close when the
// server is full; and, for the approval gate, each one's address, whether it is loopback and
// whether it entered the gate. Used on the I/O thread only.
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
  // Why the registry closes a connection: to make room for another, or the approval gate's.
  enum class Why { Evicted, Shut };
  using Closer = std::function<void(Why)>;
  struct Limits {
    int64_t perAddress;  // per source
    int64_t total;
  };
  // The peer as the approval policy knows it: its address, and (once listed) whether the
  // gate let it in as loopback.
  struct Peer {
    std::string address;
    bool loopback = false;
  };

  explicit ConnectionRegistry(Limits limits) : limits_(limits) {}

  // Makes room for a new connection from this source: nothing when the source already holds
  // its limit. When the server is full, the source holding the most connections (of those
  // tied, the one with the oldest connection) gives up one for it, hello or not: its oldest
  // without a hello, else its oldest. So a new source always gets in, and one source can
  // hold no more than any other. The given-up connection no longer counts from then on, but
  // stays (with its listing) until it is removed.
  std::optional<Id> Admit(const std::string& source, std::string address, Closer close);
  // Said hello: closed to make room only after the source's connections without one.
  void Greeted(Id id);
  // The connection ended (an id no longer known is ignored).
  void Remove(Id id);

  // The peer of a known connection.
  const Peer* PeerOf(Id id) const;
  // Entered the approval gate as its `mark`-th connection (marks rise), as loopback or not.
  void List(Id id, uint64_t mark, bool loopback);
  // No longer listed. The address, when this was its last listed connection.
  std::optional<std::string> Unlist(Id id);
  // Unlists and closes (Why::Shut) the listed connections with a mark up to `upTo` for which
  // `which` holds, except those already given up to make room.
  void CloseListed(uint64_t upTo, const std::function<bool(const Peer&)>& which);

  int64_t Count(const std::string& source) const;
  int64_t Total() const { return total_; }

 private:
  struct Entry {
    std::string source;
    Peer peer;
    Closer close;
    uint64_t listed = 0;   // the gate's mark; 0: not listed
    bool counted = true;   // false once given up to make room
  };
  struct Source {
    std::set<Id> all;           // ids rise with the order of acceptance
    std::set<Id> withoutHello;
  };
  // Stops counting the connection, then closes it.
  void Evict(Id id);
  void Uncount(Entry& e, Id id);
  // The connection to close when the server is full.
  std::optional<Id> Victim() const;

  Limits limits_;
  Id next_ = 1;
  int64_t total_ = 0;
  std::map<Id, Entry> entries_;
  std::map<std::string, Source> sources_;
};

}  // namespace orvane::server
