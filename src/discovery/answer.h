#pragma once
// Which response each question of a received query gets: chosen by the question's name
// alone (its type is not consulted), with known-answer suppression for the two PTR
// questions, unicast replies for the unicast-response bit, and legacy unicast replies to
// resolvers that ask from a port other than 5353.
#include <cstdint>
#include <vector>

#include "discovery/dns_message.h"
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
  // The answer section holds only shared records (PTRs), so a multicast reply may wait.
  bool shared() const { return kind != AnswerKind::Instance; }
};

std::vector<Answer> AnswerQuery(const Message& query, uint16_t sourcePort, const Records& records);

}  // namespace orvane::discovery
