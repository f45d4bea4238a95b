#include <gtest/gtest.h>

#include "discovery/interfaces.h"
#include "discovery/responder.h"

namespace orvane::discovery {
namespace {

// Copies head to the front and puts last in byte 15; the bytes between keep their initial value.
// The copy is unchecked, so head may hold at most 16 bytes.
IPv6 V6(std::initializer_list<uint8_t> head, uint8_t last) {
  IPv6 a;
  std::copy(head.begin(), head.end(), a.bytes.begin());
  a.bytes[15] = last;
  return a;
}

const IPv6 kLinkLocal = V6({0xfe, 0x80}, 0x77);
// Lies in 2001:db8::/32, the range reserved for documentation, and serves as the global address.
const IPv6 kGlobal = V6({0x20, 0x01, 0x0d, 0xb8}, 1);
const IPv6 kLoopback6 = V6({}, 1);

NetInterface Iface(std::string name, bool up, bool multicast, std::vector<IPv4> v4, std::vector<IPv6> v6s) {
  return NetInterface{std::move(name), 1, 1, up, multicast, std::move(v4), std::move(v6s)};
}

// A preferred global IPv6 address displaces the link-local one; one that is not preferred does
// not. The vectors are compared whole, so order and duplicates count too.
TEST(AdvertisedAddresses, TakesWhatTheInterfaceMayPublish) {
  IPv6 deprecated = kGlobal;
  deprecated.bytes[15] = 0x99;
  deprecated.preferred = false;
  // Differs from kLinkLocal in its last byte and its flag, so publishing it by mistake would show.
  IPv6 tentativeLinkLocal = kLinkLocal;
  tentativeLinkLocal.bytes[15] = 0x78;
  tentativeLinkLocal.preferred = false;
  struct Case {
    const char* what;
    NetInterface iface;
    std::vector<std::array<uint8_t, 4>> ipv4;
    std::vector<std::array<uint8_t, 16>> ipv6;
  } cases[] = {
      {"loopback addresses never; link-local IPv6 without a global one",
       Iface("lo", true, true, {{{127, 0, 0, 1}, 8}, {{169, 254, 77, 7}, 16}}, {kLoopback6, kLinkLocal}),
       {{169, 254, 77, 7}}, {kLinkLocal.bytes}},
      {"the global IPv6 address only, without the deprecated one",
       Iface("eth0", true, true, {{{192, 168, 1, 7}, 24}}, {kLinkLocal, kGlobal, deprecated}),
       {{192, 168, 1, 7}}, {kGlobal.bytes}},
      {"a deprecated global address alone leaves the link-local one",
       Iface("eth1", true, true, {}, {deprecated, kLinkLocal, tentativeLinkLocal}), {}, {kLinkLocal.bytes}},
      {"an address listed twice once", Iface("dup", true, true, {{{10, 0, 0, 1}, 8}, {{10, 0, 0, 1}, 8}}, {}),
       {{10, 0, 0, 1}}, {}},
  };
  for (const auto& c : cases) {
    Addresses a = AdvertisedAddresses(c.iface);
    EXPECT_EQ(a.ipv4, c.ipv4) << c.what;
    EXPECT_EQ(a.ipv6, c.ipv6) << c.what;
  }
}

TEST(MulticastInterfaces, KeepsThoseUpAndAbleToMulticast) {
  // The two rejected interfaces fail one condition each, so neither check can hide behind the
  // other.
  auto all = std::vector<NetInterface>{Iface("a", true, true, {}, {}), Iface("down", false, true, {}, {}),
                                       Iface("nomcast", true, false, {}, {})};
  auto kept = MulticastInterfaces(all);
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_EQ(kept[0].name, "a");
}

TEST(OnLink, SourceOnASubnetOfTheInterfaceOrLinkLocal) {
  IPv6 global = kGlobal;
  global.prefixLength = 64;
  // Its /64 differs from that of the global address in byte 5, so a source there can match through
  // this address alone.
  IPv6 deprecated = V6({0x20, 0x01, 0x0d, 0xb8, 0, 1}, 0x99);
  deprecated.prefixLength = 64;
  deprecated.preferred = false;
  NetInterface wifi = Iface("wifi", true, true, {{{192, 168, 1, 7}, 24}, {{10, 1, 2, 3}, 21}}, {global, deprecated});
  auto from4 = [](std::array<uint8_t, 4> a) {
    SourceAddress s;
    std::copy(a.begin(), a.end(), s.bytes.begin());
    return s;
  };
  auto from6 = [](IPv6 a) { return SourceAddress{true, a.bytes}; };
  struct Case {
    SourceAddress source;
    bool onLink;
  } cases[] = {
      {from4({192, 168, 1, 200}), true},  {from4({192, 168, 2, 1}), false},
      {from4({10, 1, 7, 255}), true},     {from4({10, 1, 8, 0}), false},  // a /21 ends inside a byte
      {from4({169, 254, 9, 9}), true},    {from4({203, 0, 113, 1}), false},
      {from6(V6({0x20, 0x01, 0x0d, 0xb8}, 0x42)), true},
      {from6(V6({0x20, 0x01, 0x0d, 0xb8, 0, 1}, 0x42)), true},  // a deprecated address's subnet is still on-link
      {from6(V6({0x20, 0x01, 0x0d, 0xb9}, 0x42)), false},
      {from6(V6({0xfe, 0x80}, 0x42)), true},
  };
  for (size_t i = 0; i < std::size(cases); ++i) EXPECT_EQ(OnLink(wifi, cases[i].source), cases[i].onLink) << i;
}

TEST(Prepare, FailsWithoutPortOrHostNameButNotWithoutAnAddressYet) {
  Registration reg{"DESKTOP-7", "_orvane._tcp", "local.", 8765, {"proto=tcp"}};
  auto info = Prepare(reg, "DESKTOP-7");
  ASSERT_TRUE(info.Ok()) << info.Error().Text();
  EXPECT_EQ(info->port, 8765);
  EXPECT_EQ(info->hostName, "DESKTOP-7");

  struct Case {
    int64_t port;
    std::optional<std::string> host;
    const char* error;
  } cases[] = {
      {0, "DESKTOP-7", "invalid port 0"},
      {-1, "DESKTOP-7", "invalid port -1"},
      {65536, "DESKTOP-7", "invalid port 65536"},
      {8765, std::nullopt, "could not determine host name"},
      {8765, "", "could not determine host name"},
  };
  for (const auto& c : cases) {
    reg.port = c.port;
    auto r = Prepare(reg, c.host);
    ASSERT_FALSE(r.Ok()) << c.error;
    EXPECT_EQ(r.Error().Text(), c.error);
  }
}

}  // namespace
}  // namespace orvane::discovery
