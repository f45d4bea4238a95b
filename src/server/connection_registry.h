#pragma once
// The live connections, by source address: how many each address holds, which have not yet
// said hello (the oldest of them makes room when the server is full), and a way to close
// those of one address. Used on the I/O thread only.
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace orvane::server {

class ConnectionRegistry {
 public:
  using Id = uint64_t;
  using Closer = std::function<void()>;
  struct Limits {
    int64_t perAddress;
    int64_t total;
  };

  explicit ConnectionRegistry(Limits limits) : limits_(limits) {}

  // Makes room for a new connection from this address: nothing when the address already
  // holds its limit; when the server is full, the oldest connection that has not said hello
  // is closed for it (nothing when every connection has). The closer ends the connection;
  // the registry forgets it before calling it.
  std::optional<Id> Admit(const std::string& address, Closer close);
  // Said hello: no longer closed to make room.
  void Greeted(Id id);
  // The connection ended (an id no longer known is ignored).
  void Remove(Id id);
  // Closes every connection from this address.
  void CloseAddress(const std::string& address);

  int64_t Count(const std::string& address) const;
  int64_t Total() const { return static_cast<int64_t>(entries_.size()); }
  // The oldest connection from this address that has not said hello.
  std::optional<Id> OldestWithoutHello(const std::string& address) const;

 private:
  struct Entry {
    std::string address;
    Closer close;
  };
  struct Address {
    int64_t count = 0;
    std::set<Id> withoutHello;  // ids rise with the order of acceptance
  };
  // Forgets the connection, then closes it.
  void Close(Id id);

  Limits limits_;
  Id next_ = 1;
  std::map<Id, Entry> entries_;
  std::set<Id> withoutHello_;
  std::map<std::string, Address> addresses_;
};

}  // namespace orvane::server
