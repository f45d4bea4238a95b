// Feeds arbitrary packets to the DNS decoder and the answering table: nothing may read
// outside the packet, and whatever decodes must encode and decode again.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "discovery/answer.h"
#include "discovery/dns_message.h"
#include "discovery/records.h"

using namespace orvane::discovery;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const Records records(ServiceInfo{"DESKTOP-7", "_orvane._tcp", "local.", 8765,
                                           {"proto=tcp", "product=Orvane", "mode=pointer"}, "DESKTOP-7",
                                           {{{169, 254, 77, 7}}}, {}});
  auto m = Decode(std::span<const uint8_t>(data, size));
  if (!m) return 0;
  auto again = Decode(Encode(*m));
  if (!again) std::abort();
  for (const auto& a : AnswerQuery(*m, size % 2 ? kMdnsPort : 40000, records)) {
    if (!Decode(Encode(a.message))) std::abort();
  }
  return 0;
}
