/*
 * Turns a Message into packet bytes and packet bytes back into a Message. Encode runs one Writer
 * over the whole message, so a name in a late record can point at a suffix written in an early
 * one. Decode runs one Reader the same way: its position and its pointer counters carry on from
 * record to record, and the first malformed field ends the read with an error. On both sides the
 * record type picks the data layout, with raw bytes for types that have no case of their own.
 */
#include "discovery/dns_message.h"

#include <algorithm>
#include <utility>

namespace orvane::discovery {

namespace {

// Folds A to Z only, whatever the locale; other bytes, such as those of UTF-8 text, must match
// exactly.
char LowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool SameLabel(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (LowerAscii(a[i]) != LowerAscii(b[i])) return false;
  }
  return true;
}

class Writer {
 public:
  // Starts empty and receives the header first, so an index into it is also the message offset
  // that a compression pointer needs.
  std::vector<uint8_t> out;

  void U8(uint8_t v) { out.push_back(v); }
  void U16(uint16_t v) {
    out.push_back(static_cast<uint8_t>(v >> 8));
    out.push_back(static_cast<uint8_t>(v));
  }
  void U32(uint32_t v) {
    U16(static_cast<uint16_t>(v >> 16));
    U16(static_cast<uint16_t>(v));
  }
  void Bytes(std::string_view s) { out.insert(out.end(), s.begin(), s.end()); }

  // Writes `name`, pointing at an earlier copy of the longest suffix already written.
  void WriteName(const Name& name) {
    // Counts the labels written here with their length bytes, starting at 1 for the closing zero:
    // "_orvane", "_tcp", "local" come to 1 + 8 + 5 + 6 = 20.
    size_t wire = 1;
    for (size_t i = 0; i < name.size(); ++i) {
      Name suffix(name.begin() + static_cast<std::ptrdiff_t>(i), name.end());
      // Suffixes are tried from the whole name down, so the first match is the longest. Case must
      // match too, unlike in SameName. A pointer ends the name without a zero byte: offset 12
      // becomes C0 0C.
      for (const auto& [written, offset] : suffixes_) {
        if (written == suffix) {
          U16(static_cast<uint16_t>(0xC000 | offset));
          return;
        }
      }
      std::string_view label = name[i];
      if (label.size() > kMaxLabel) label = label.substr(0, kMaxLabel);
      // An empty label would go out as a zero byte, which a reader takes for the end of the name,
      // so the name is ended here instead.
      if (label.empty() || wire + 1 + label.size() > kMaxNameWire) break;
      wire += 1 + label.size();
      // Only offsets that fit a 14-bit pointer can be pointed at later.
      if (out.size() < 0x4000) suffixes_.emplace_back(std::move(suffix), out.size());
      U8(static_cast<uint8_t>(label.size()));
      Bytes(label);
    }
    U8(0);
  }

  void WriteRecord(const Record& r) {
    WriteName(r.name);
    U16(r.type);
    U16(static_cast<uint16_t>(r.klass | (r.cacheFlush ? kClassTopBit : 0)));
    U32(r.ttl);
    // The data length is known only once its names are compressed, so two zero bytes hold the
    // place. A PTR whose target shrinks to one pointer gets length 2.
    size_t lengthAt = out.size();
    U16(0);
    switch (r.type) {
      case kTypePTR:
        WriteName(r.target);
        break;
      case kTypeSRV:
        U16(r.priority);
        U16(r.weight);
        U16(r.port);
        WriteName(r.target);
        break;
      case kTypeTXT:
        for (const auto& s : r.strings) {
          std::string_view v = s;
          if (v.size() > 255) v = v.substr(0, 255);
          U8(static_cast<uint8_t>(v.size()));
          Bytes(v);
        }
        if (r.strings.empty()) U8(0);  // a TXT record holds at least one string
        break;
      default:
        out.insert(out.end(), r.raw.begin(), r.raw.end());
        break;
    }
    size_t length = std::min<size_t>(out.size() - lengthAt - 2, 0xFFFF);
    out[lengthAt] = static_cast<uint8_t>(length >> 8);
    out[lengthAt + 1] = static_cast<uint8_t>(length);
  }

 private:
  std::vector<std::pair<Name, size_t>> suffixes_;
};

class Reader {
 public:
  explicit Reader(std::span<const uint8_t> p) : p_(p) {}

  size_t pos = 0;

  // Reads check their bounds before moving pos, so it stays at or below the size; beyond it this
  // subtraction would wrap to a huge number.
  size_t Left() const { return p_.size() - pos; }
  bool U16(uint16_t& v) {
    if (Left() < 2) return false;
    v = static_cast<uint16_t>(p_[pos] << 8 | p_[pos + 1]);
    pos += 2;
    return true;
  }
  bool U32(uint32_t& v) {
    uint16_t hi = 0, lo = 0;
    if (!U16(hi) || !U16(lo)) return false;
    v = static_cast<uint32_t>(hi) << 16 | lo;
    return true;
  }

  // Reads a possibly compressed name. A pointer must lead strictly backwards from where
  // the current run of labels began, so every chain of pointers ends; the hop limits keep
  // the chains short.
  Error ReadName(Name& out) {
    out.clear();
    size_t at = pos;
    size_t runStart = pos;
    bool jumped = false;
    size_t wire = 1;
    int hops = 0;
    for (;;) {
      if (at >= p_.size()) return Error::Of("truncated name");
      uint8_t len = p_[at];
      if ((len & 0xC0) == 0xC0) {
        if (at + 1 >= p_.size()) return Error::Of("truncated name");
        size_t target = static_cast<size_t>(len & 0x3F) << 8 | p_[at + 1];
        // For a name starting at 40 with a pointer at 46, the target must be below 40. After a
        // jump to 12, the next target must be below 12.
        if (target >= runStart) return Error::Of("bad compression pointer");
        if (++hops > kMaxNameHops) return Error::Of("too many compression pointers in a name");
        if (++messageHops_ > kMaxMessageHops) return Error::Of("too many compression pointers in the message");
        // Reading resumes after the first pointer; later pointers lie elsewhere in the packet and
        // must not move pos.
        if (!jumped) pos = at + 2;
        jumped = true;
        runStart = target;
        at = target;
        continue;
      }
      // With both top bits set handled above, this leaves lengths of at most 63.
      if (len & 0xC0) return Error::Of("reserved label type");
      if (len == 0) {
        if (!jumped) pos = at + 1;
        return {};
      }
      if (at + 1 + len > p_.size()) return Error::Of("truncated name");
      wire += 1 + len;
      if (wire > kMaxNameWire) return Error::Of("name too long");
      // Labels read before a jump take up packet bytes of their own, so only those reached through
      // a pointer need this limit.
      if (jumped && ++messagePointedLabels_ > kMaxMessagePointedLabels) {
        return Error::Of("too many labels behind compression pointers");
      }
      out.emplace_back(reinterpret_cast<const char*>(p_.data() + at + 1), len);
      at += 1 + len;
    }
  }

  Error ReadQuestion(Question& q) {
    if (Error e = ReadName(q.name); e.Failed()) return e;
    if (!U16(q.type) || !U16(q.klass)) return Error::Of("truncated question");
    return {};
  }

  Error ReadRecord(Record& r) {
    if (Error e = ReadName(r.name); e.Failed()) return e;
    uint16_t klass = 0, length = 0;
    if (!U16(r.type) || !U16(klass) || !U32(r.ttl) || !U16(length)) {
      return Error::Of("truncated record");
    }
    r.cacheFlush = (klass & kClassTopBit) != 0;
    r.klass = static_cast<uint16_t>(klass & ~kClassTopBit);
    if (length > Left()) return Error::Of("truncated record data");
    // ReadName is bounded by the packet, not by this record, so a name running past the data is
    // caught by the comparison with `end` after the switch.
    size_t end = pos + length;
    switch (r.type) {
      case kTypePTR:
        if (Error e = ReadName(r.target); e.Failed()) return e;
        break;
      case kTypeSRV:
        // Six bytes of fixed fields plus at least one byte of target name.
        if (length < 7 || !U16(r.priority) || !U16(r.weight) || !U16(r.port)) {
          return Error::Of("bad srv data");
        }
        if (Error e = ReadName(r.target); e.Failed()) return e;
        break;
      case kTypeTXT:
        // Empty data leaves `strings` empty, while a single zero byte yields one empty string.
        while (pos < end) {
          size_t n = p_[pos];
          if (pos + 1 + n > end) return Error::Of("bad txt data");
          r.strings.emplace_back(reinterpret_cast<const char*>(p_.data() + pos + 1), n);
          pos += 1 + n;
        }
        break;
      default:
        r.raw.assign(p_.begin() + static_cast<std::ptrdiff_t>(pos),
                     p_.begin() + static_cast<std::ptrdiff_t>(end));
        pos = end;
        break;
    }
    if (pos != end) return Error::Of("record data length mismatch");
    return {};
  }

 private:
  std::span<const uint8_t> p_;
  int messageHops_ = 0;
  int messagePointedLabels_ = 0;
};

}  // namespace

bool SameName(const Name& a, const Name& b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), SameLabel);
}

std::string NameText(const Name& name) {
  std::string s;
  for (const auto& label : name) s += label + ".";
  return s.empty() ? "." : s;
}

std::vector<uint8_t> Encode(const Message& m) {
  Writer w;
  w.U16(m.id);
  w.U16(m.flags);
  w.U16(static_cast<uint16_t>(m.questions.size()));
  w.U16(static_cast<uint16_t>(m.answers.size()));
  w.U16(static_cast<uint16_t>(m.authorities.size()));
  w.U16(static_cast<uint16_t>(m.additionals.size()));
  for (const auto& q : m.questions) {
    w.WriteName(q.name);
    w.U16(q.type);
    w.U16(q.klass);
  }
  for (const auto* section : {&m.answers, &m.authorities, &m.additionals}) {
    for (const auto& r : *section) w.WriteRecord(r);
  }
  return std::move(w.out);
}

Result<Message> Decode(std::span<const uint8_t> packet) {
  Reader r(packet);
  Message m;
  uint16_t counts[4] = {};
  if (!r.U16(m.id) || !r.U16(m.flags) || !r.U16(counts[0]) || !r.U16(counts[1]) ||
      !r.U16(counts[2]) || !r.U16(counts[3])) {
    return Error::Of("dns: truncated header");
  }
  // The smallest question takes 5 bytes and the smallest record 11; counts that need more
  // than the packet holds are rejected before anything is allocated.
  size_t least = size_t{counts[0]} * 5 + (size_t{counts[1]} + counts[2] + counts[3]) * 11;
  if (least > r.Left()) return Error::Of("dns: counts exceed packet");
  m.questions.resize(counts[0]);
  for (auto& q : m.questions) {
    if (Error e = r.ReadQuestion(q); e.Failed()) return e.Wrap("dns");
  }
  std::vector<Record>* sections[3] = {&m.answers, &m.authorities, &m.additionals};
  for (int s = 0; s < 3; ++s) {
    sections[s]->resize(counts[s + 1]);
    for (auto& rec : *sections[s]) {
      if (Error e = r.ReadRecord(rec); e.Failed()) return e.Wrap("dns");
    }
  }
  return m;
}

}  // namespace orvane::discovery
