#pragma once
// Which response each question of a received query gets: chosen by the question's name
// alone (its type is not consulted), with known-answer suppression for the two PTR
// questions, unicast replies for the unicast-response bit, and legacy unicast replies to
// resolvers that ask from a port other than 5353. Another host's probe for our instance
// name is answered with our records, so that host sees the name is taken.
#include <cstdint>
#include <vector>

#include "discovery/dns_message.h"
#include "discovery/interfaces.h"
#include "discovery/records.h"

namespace orvane::discovery {

constexpr uint16_t kMdnsPort = 5353;
// Longest TTL a legacy unicast reply carries.
constexpr uint32_t kLegacyMaxTTL = 10;

enum class AnswerKind { Enumeration, Service, Instance };

struct Answer {
  AnswerKind kind;
  Message message;
  bool unicast = false;  // to the sender's address and port instead of the group
  bool legacy = false;   // the sender is a simple resolver (source port not 5353)
  bool defence = false;  // the reply to another host's probe for our instance name
  // The answer section holds only shared records (PTRs), so a multicast reply may wait.
  bool Shared() const { return kind != AnswerKind::Instance; }
};

// The replies to one query; `link` holds the addresses of the interface it came in on.
// Each kind of answer appears at most once, in the order of the first question asking for
// it, so the work per query is bounded by its size whatever it repeats.
std::vector<Answer> AnswerQuery(const Message& query, uint16_t sourcePort, const Records& records,
                                const Addresses& link);

// Record data equal, whatever the TTL and cache-flush bit.
bool SameData(const Record& a, const Record& b);

}  // namespace orvane::discovery
