// A phone connected to the running Linux program clicks, scrolls and types, and an X client
// of the test's own sees the events arrive. program_e2e.sh starts the program and runs this
// with ORVANE_E2E_PORT set to its port.
#include <X11/keysym.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "observer.h"
#include "phone.h"

namespace {

using orvane::server::testing::Phone;
using orvane::testing_x11::KeysymChar;
using orvane::testing_x11::Observer;
using orvane::testing_x11::Seen;

class PhoneOnX11 : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* port = std::getenv("ORVANE_E2E_PORT");
    ASSERT_NE(port, nullptr) << "ORVANE_E2E_PORT is not set";
    ASSERT_TRUE(observer.Ok()) << "no X display";
    phone = std::make_unique<Phone>(std::atoll(port));
    ASSERT_TRUE(phone->Connected());
    std::string welcome = phone->Line();
    ASSERT_NE(welcome.find("\"type\":\"welcome\""), std::string::npos) << welcome;
    ASSERT_NE(phone->Line().find("\"type\":\"connected\""), std::string::npos);
    const std::string key = "\"appCode\":\"";
    auto at = welcome.find(key);
    ASSERT_NE(at, std::string::npos) << welcome;
    auto end = welcome.find('"', at + key.size());
    phone->SendLine("{\"type\":\"hello\",\"appCode\":\"" + welcome.substr(at + key.size(), end - at - key.size()) +
                    "\"}");
  }

  // The presses (keys and buttons) the observer sees, once `n` of them arrived or five
  // seconds passed.
  std::vector<Seen> presses(std::size_t n) {
    std::vector<Seen> out;
    for (const auto& s : observer.Collect(n)) {
      if (s.type == KeyPress || s.type == ButtonPress) out.push_back(s);
    }
    return out;
  }

  Observer observer;
  std::unique_ptr<Phone> phone;
};

TEST_F(PhoneOnX11, ClicksAndScrollsArriveInOrder) {
  phone->SendLine(R"({"type":"click","button":"left"})");
  phone->SendLine(R"({"type":"scroll","x":0,"y":2})");  // two notches up, flushed by the next click
  phone->SendLine(R"({"type":"click","button":"right"})");
  phone->SendLine(R"({"type":"scroll","x":0,"y":-1})");
  phone->SendLine(R"({"type":"click","button":"middle","action":"down"})");
  phone->SendLine(R"({"type":"click","button":"middle","action":"up"})");
  phone->SendLine(R"({"type":"click","button":"left","action":"double"})");
  phone->SendLine(R"({"type":"click","button":"left","count":3})");

  const std::vector<unsigned int> want = {1, 4, 4, 3, 5, 2, 1, 1, 1, 1, 1};
  std::vector<unsigned int> got;
  for (const auto& s : presses(want.size())) got.push_back(s.detail);
  EXPECT_EQ(got, want);
}

TEST_F(PhoneOnX11, TypesNamedKeysShortcutsAndAnyCharacter) {
  phone->SendLine(R"({"type":"key","key":"enter"})");
  phone->SendLine(R"({"type":"key","key":"a"})");
  phone->SendLine("{\"type\":\"key\",\"key\":\"\xC3\xA9\"}");          // é
  phone->SendLine("{\"type\":\"key\",\"key\":\"\xE2\x82\xAC\"}");      // €
  phone->SendLine("{\"type\":\"key\",\"key\":\"\xF0\x9F\x98\x80\"}");  // 😀, raw UTF-8
  phone->SendLine(R"({"type":"key","key":"\ud83c\udf89"})");          // 🎉, as a JSON surrogate pair
  phone->SendLine(R"({"type":"shortcut","key":"c","modifiers":["ctrl"]})");

  auto seen = presses(8);
  ASSERT_EQ(seen.size(), 8u);
  EXPECT_EQ(seen[0].detail, static_cast<unsigned int>(XK_Return));
  const char32_t typed[] = {U'a', U'\u00E9', U'\u20AC', U'\U0001F600', U'\U0001F389'};
  for (std::size_t i = 0; i < 5; ++i) EXPECT_EQ(KeysymChar(seen[1 + i].detail), typed[i]) << i;
  EXPECT_EQ(seen[6].detail, static_cast<unsigned int>(XK_Control_L));
  EXPECT_EQ(seen[7].detail, static_cast<unsigned int>(XK_c));
  EXPECT_TRUE(seen[7].state & ControlMask);
}

}  // namespace
