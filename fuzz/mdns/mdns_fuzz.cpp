// Feeds arbitrary packets to the DNS decoder and to the responder's engine, as queries from
// an on-link and an off-link sender and as responses while the name is being probed:
// nothing may read outside the packet, whatever decodes must encode and decode again, and
// every packet the engine sends must decode.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "discovery/dns_message.h"
#include "discovery/engine.h"

using namespace orvane::discovery;

namespace {

class CountingRandom : public Random {
 public:
  uint32_t Below(uint32_t n) override { return next_++ % n; }

 private:
  uint32_t next_ = 0;
};

void MustDecode(const std::vector<Outgoing>& outs) {
  for (const auto& o : outs) {
    if (Decode(o.packet).Failed()) std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const ServiceInfo info{"DESKTOP-7", "_orvane._tcp", "local.", 8765,
                                {"proto=tcp", "product=Orvane", "mode=pointer"}, "DESKTOP-7"};
  static const std::vector<NetInterface> interfaces{
      {"eth0", 2, 2, true, true, {{{192, 168, 1, 7}, 24}}, {{{0xfe, 0x80, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 7}, 2, 64, true}}}};
  std::span<const uint8_t> packet(data, size);
  auto m = Decode(packet);
  if (m.Ok() && Decode(Encode(m.Value())).Failed()) std::abort();

  CountingRandom random;
  Engine::TimePoint t{std::chrono::hours(1)};
  Engine engine(info, interfaces, random, t);
  SourceAddress onLink;
  onLink.bytes = {192, 168, 1, 20};
  SourceAddress offLink;
  offLink.bytes = {203, 0, 113, 5};
  // While probing, then established, from the mDNS port and a resolver's port.
  MustDecode(engine.Receive(Incoming{packet, onLink, kMdnsPort, 2}, t));
  MustDecode(engine.Due(t + std::chrono::seconds(5)));
  for (uint16_t port : {kMdnsPort, uint16_t{40000}}) {
    MustDecode(engine.Receive(Incoming{packet, onLink, port, 2}, t + std::chrono::seconds(6)));
    MustDecode(engine.Receive(Incoming{packet, offLink, port, 2}, t + std::chrono::seconds(6)));
  }
  MustDecode(engine.Due(t + std::chrono::seconds(7)));
  MustDecode(engine.Close());
  return 0;
}
