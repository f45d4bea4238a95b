#include <gtest/gtest.h>

#include "discovery/interfaces.h"
#include "discovery/responder.h"

namespace orvane::discovery {
namespace {

IPv6 v6(std::initializer_list<uint8_t> head, uint8_t last) {
  IPv6 a;
  std::copy(head.begin(), head.end(), a.bytes.begin());
  a.bytes[15] = last;
  return a;
}

const IPv6 kLinkLocal = v6({0xfe, 0x80}, 0x77);
const IPv6 kGlobal = v6({0x20, 0x01, 0x0d, 0xb8}, 1);
const IPv6 kLoopback6 = v6({}, 1);

NetInterface iface(std::string name, bool up, bool multicast, std::vector<std::array<uint8_t, 4>> v4,
                   std::vector<IPv6> v6s) {
  return NetInterface{std::move(name), 1, up, multicast, std::move(v4), std::move(v6s)};
}

TEST(GatherAddresses, TakesWhatTheAdvertisementMayPublish) {
  auto all = std::vector<NetInterface>{
      iface("lo", true, true, {{127, 0, 0, 1}, {169, 254, 77, 7}}, {kLoopback6, kLinkLocal}),
      iface("eth0", true, true, {{192, 168, 1, 7}}, {kLinkLocal, kGlobal}),
      iface("down", false, true, {{10, 0, 0, 1}}, {}),
      iface("nomcast", true, false, {{10, 0, 0, 2}}, {}),
      iface("dup", true, true, {{192, 168, 1, 7}}, {}),
  };
  Addresses a = GatherAddresses(MulticastInterfaces(all));
  // lo: no loopback address, and only link-local IPv6 because it has no global one; eth0:
  // its global IPv6 address only; down and non-multicast interfaces contribute nothing; an
  // address on two interfaces is published once.
  EXPECT_EQ(a.ipv4, (std::vector<std::array<uint8_t, 4>>{{169, 254, 77, 7}, {192, 168, 1, 7}}));
  EXPECT_EQ(a.ipv6, (std::vector<std::array<uint8_t, 16>>{kLinkLocal.bytes, kGlobal.bytes}));
}

TEST(Prepare, FailsWithoutPortHostNameOrAddress) {
  Registration reg{"DESKTOP-7", "_orvane._tcp", "local.", 8765, {"proto=tcp"}};
  auto ok = std::vector<NetInterface>{iface("eth0", true, true, {{192, 168, 1, 7}}, {})};
  auto info = Prepare(reg, "DESKTOP-7", ok);
  ASSERT_TRUE(info.ok()) << info.error().text();
  EXPECT_EQ(info->port, 8765);
  EXPECT_EQ(info->hostName, "DESKTOP-7");

  struct Case {
    int64_t port;
    std::optional<std::string> host;
    std::vector<NetInterface> interfaces;
    const char* error;
  } cases[] = {
      {0, "DESKTOP-7", ok, "invalid port 0"},
      {-1, "DESKTOP-7", ok, "invalid port -1"},
      {65536, "DESKTOP-7", ok, "invalid port 65536"},
      {8765, std::nullopt, ok, "could not determine host name"},
      {8765, "", ok, "could not determine host name"},
      {8765, "DESKTOP-7", {iface("lo", true, true, {{127, 0, 0, 1}}, {kLoopback6})}, "could not determine host IP addresses"},
      {8765, "DESKTOP-7", {iface("eth0", false, true, {{192, 168, 1, 7}}, {})}, "could not determine host IP addresses"},
  };
  for (const auto& c : cases) {
    reg.port = c.port;
    auto r = Prepare(reg, c.host, c.interfaces);
    ASSERT_FALSE(r.ok()) << c.error;
    EXPECT_EQ(r.error().text(), c.error);
  }
}

}  // namespace
}  // namespace orvane::discovery
