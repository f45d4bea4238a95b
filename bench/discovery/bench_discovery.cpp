// What one received packet costs the responder thread (Engine::Receive, then Due for any
// answer it delayed), for hostile packets against a plain query for the service that is
// answered in full. All run in the same process, interleaved in short chunks; the best
// chunk of each is kept, so a busy machine disturbs the ratios little. Goals: the packet
// of 1,498 questions each pointing at the one before within 4x of the plain query, and no
// packet of compression pointers dearer than a packet of the same size without any.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "discovery/dns_message.h"
#include "discovery/engine.h"

namespace {

using namespace orvane::discovery;
using Clock = std::chrono::steady_clock;
using Bytes = std::vector<uint8_t>;

constexpr int kChunks = 200;
constexpr int kPacketsPerChunk = 50;

class ZeroRandom : public Random {
 public:
  uint32_t Below(uint32_t) override { return 0; }
};

Bytes Header(uint16_t questions) {
  return {0x12, 0x34, 0, 0, static_cast<uint8_t>(questions >> 8), static_cast<uint8_t>(questions), 0, 0, 0, 0, 0, 0};
}

void TypeAndClass(Bytes& p) { p.insert(p.end(), {0, kTypePTR, 0, kClassIN}); }

void PointerTo(Bytes& p, size_t offset) {
  p.push_back(static_cast<uint8_t>(0xC0 | offset >> 8));
  p.push_back(static_cast<uint8_t>(offset));
}

// Question 0 is "a."; every later one is a pointer to the question before.
Bytes Chain(uint16_t questions) {
  Bytes p = Header(questions);
  size_t previous = p.size();
  p.insert(p.end(), {1, 'a', 0});
  TypeAndClass(p);
  for (int i = 1; i < questions; ++i) {
    size_t here = p.size();
    PointerTo(p, previous);
    TypeAndClass(p);
    previous = here;
  }
  return p;
}

// Question 0 is the longest name there is (127 one-byte labels); every later one points at it.
Bytes FanOut(size_t size) {
  uint16_t questions = static_cast<uint16_t>(1 + (size - 12 - 259) / 6);
  Bytes p = Header(questions);
  for (int i = 0; i < 127; ++i) p.insert(p.end(), {1, 'a'});
  p.push_back(0);
  TypeAndClass(p);
  for (int i = 1; i < questions; ++i) {
    PointerTo(p, 12);
    TypeAndClass(p);
  }
  return p;
}

// Sixteen questions chained as above, then as many as fit pointing at the sixteenth.
Bytes DeepChains(size_t size) {
  uint16_t questions = static_cast<uint16_t>(1 + (size - 12 - 7) / 6);
  Bytes p = Header(questions);
  size_t previous = p.size();
  p.insert(p.end(), {1, 'a', 0});
  TypeAndClass(p);
  for (int i = 1; i < questions; ++i) {
    size_t here = p.size();
    PointerTo(p, previous);
    TypeAndClass(p);
    if (i < kMaxNameHops) previous = here;
  }
  return p;
}

// No pointer at all: questions "a." back to back.
Bytes Flat(size_t size) {
  uint16_t questions = static_cast<uint16_t>((size - 12) / 7);
  Bytes p = Header(questions);
  for (int i = 0; i < questions; ++i) {
    p.insert(p.end(), {1, 'a', 0});
    TypeAndClass(p);
  }
  return p;
}

volatile size_t sink;

}  // namespace

int main() {
  const ServiceInfo info{"DESKTOP-7", "_orvane._tcp", "local.", 8765,
                         {"proto=tcp", "product=Orvane", "mode=pointer"}, "DESKTOP-7"};
  const std::vector<NetInterface> links{{"eth0", 2, 2, true, true, {{{192, 168, 1, 7}, 24}}, {}}};
  ZeroRandom random;
  auto now = Clock::time_point{} + std::chrono::hours(1);
  Engine engine(info, links, random, now);
  now += std::chrono::seconds(5);
  engine.Due(now);  // probed and announced

  Message query;
  query.questions.push_back({Records(info).serviceName, kTypePTR, kClassIN});
  const struct {
    const char* name;
    Bytes packet;
  } packets[] = {
      {"plain query", Encode(query)},
      {"chain of 1,498", Chain(1498)},
      {"fan-out to a 255-byte name", FanOut(9000)},
      {"chains 16 deep", DeepChains(9000)},
      {"9000 bytes, no pointer", Flat(9000)},
  };
  SourceAddress phone;
  phone.bytes = {192, 168, 1, 20};
  // Two seconds apart, so every plain query is answered: the multicast rate limit never
  // holds an answer back.
  auto receive = [&](const Bytes& packet) {
    now += std::chrono::seconds(2);
    sink = sink + engine.Receive(Incoming{packet, phone, kMdnsPort, 2}, now).size();
    sink = sink + engine.Due(now + std::chrono::seconds(1)).size();
  };
  if (engine.Receive(Incoming{packets[0].packet, phone, kMdnsPort, 2}, now += std::chrono::seconds(2)).empty() &&
      engine.Due(now + std::chrono::seconds(1)).empty()) {
    std::printf("the plain query gets no answer\n");
    return 1;
  }
  std::vector<double> best(std::size(packets), 1e300);
  for (int c = 0; c < kChunks; ++c) {
    for (size_t i = 0; i < std::size(packets); ++i) {
      const auto start = Clock::now();
      for (int k = 0; k < kPacketsPerChunk; ++k) receive(packets[i].packet);
      best[i] = std::min(best[i], std::chrono::duration<double, std::nano>(Clock::now() - start).count() /
                                      kPacketsPerChunk);
    }
  }
  for (size_t i = 0; i < std::size(packets); ++i) {
    std::printf("%-28s %5zu bytes %9.0f ns/packet   ratio to the plain query %6.2f%s\n", packets[i].name,
                packets[i].packet.size(), best[i], best[i] / best[0], i == 1 ? " (goal <= 4)" : "");
  }
  const bool within = best[1] <= 4 * best[0];
  std::printf("mdns pointer chain: %s\n", within ? "within 4x of a plain query" : "SLOWER than 4x a plain query");
  const double flat = best[std::size(packets) - 1];
  const bool cheaper = *std::max_element(best.begin() + 1, best.end() - 1) <= flat;
  std::printf("mdns pointer packets: %s\n",
              cheaper ? "none dearer than the packet without pointers" : "SOME DEARER than the packet without pointers");
  return 0;
}
