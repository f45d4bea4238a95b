#pragma once
// The DNS message wire format (RFC 1035) as multicast DNS uses it: the cache-flush and
// unicast-response bits live in the top bit of a record's and a question's class.
// Decode never reads outside the packet; Encode compresses names.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "support/result.h"

namespace orvane::discovery {

// A domain name as its labels, without the root ("_orvane", "_tcp", "local").
using Name = std::vector<std::string>;

// ASCII case-insensitive comparison, as DNS compares names.
bool SameName(const Name& a, const Name& b);
// "a.b.c." (dots inside labels are left as they are).
std::string NameText(const Name& name);

enum RecordType : uint16_t {
  kTypeA = 1,
  kTypePTR = 12,
  kTypeTXT = 16,
  kTypeAAAA = 28,
  kTypeSRV = 33,
  kTypeANY = 255,
};
constexpr uint16_t kClassIN = 1;
// Top bit of the class: unicast-response in a question, cache-flush in a record.
constexpr uint16_t kClassTopBit = 0x8000;

constexpr uint16_t kFlagResponse = 0x8000;
constexpr uint16_t kFlagAuthoritative = 0x0400;
constexpr uint16_t kFlagTruncated = 0x0200;
constexpr uint16_t kFlagRecursionDesired = 0x0100;
constexpr uint16_t kOpcodeMask = 0x7800;

struct Question {
  Name name;
  uint16_t type = 0;
  uint16_t klass = kClassIN;  // top bit included
  bool UnicastResponse() const { return (klass & kClassTopBit) != 0; }
  bool operator==(const Question&) const = default;
};

struct Record {
  Name name;
  uint16_t type = 0;
  uint16_t klass = kClassIN;  // without the cache-flush bit
  bool cacheFlush = false;
  uint32_t ttl = 0;
  // Data by type: PTR -> target; SRV -> priority, weight, port, target; TXT -> strings;
  // A, AAAA and every other type -> raw (the data bytes as received).
  Name target;
  uint16_t priority = 0, weight = 0, port = 0;
  std::vector<std::string> strings;
  std::vector<uint8_t> raw;
  bool operator==(const Record&) const = default;
};

struct Message {
  uint16_t id = 0;
  uint16_t flags = 0;
  std::vector<Question> questions;
  std::vector<Record> answers;
  std::vector<Record> authorities;
  std::vector<Record> additionals;
  bool operator==(const Message&) const = default;
};

// Longest label and longest name on the wire (RFC 1035 2.3.4).
constexpr size_t kMaxLabel = 63;
constexpr size_t kMaxNameWire = 255;
// Compression pointers followed in one name, and in one whole message, at most. A name
// written by a real responder takes a few hops; a packet whose names each point at the
// one before would otherwise make every name walk the whole chain.
constexpr int kMaxNameHops = 16;
constexpr int kMaxMessageHops = 256;
// Labels read behind compression pointers in one message, at most. Two bytes of pointer
// can stand for a name of 127 labels; a real packet's compressed names come to a few
// labels each.
constexpr int kMaxMessagePointedLabels = 1024;

// Builds the packet. Names are compressed wherever a suffix was written before; labels
// longer than 63 bytes and TXT strings longer than 255 bytes are cut to fit.
std::vector<uint8_t> Encode(const Message& message);

// Reads a packet. Fails cleanly on truncation, compression loops or forward pointers,
// pointers out of range, more hops than kMaxNameHops in a name or kMaxMessageHops in the
// message, more than kMaxMessagePointedLabels labels behind pointers, reserved label
// types, over-long names, record data that does not match its length and counts the
// packet cannot hold. Bytes after the last record are ignored.
Result<Message> Decode(std::span<const uint8_t> packet);

}  // namespace orvane::discovery
