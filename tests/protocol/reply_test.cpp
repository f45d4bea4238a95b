// The reply lines, byte for byte.
#include <gtest/gtest.h>

#include "protocol/json_writer.h"
#include "protocol/messages.h"

namespace orvane::protocol {
namespace {

// Pins the replies to their exact bytes: one JSON object with its keys in byte order, no spaces,
// and a newline at the end. Welcome and Connected fill in the app's own code, while the variants
// ending in For carry the code they are given. The later tests follow a Parse error into an Error
// reply and then check the string and object writers beneath the replies.
TEST(Replies, GoldenLines) {
  EXPECT_EQ(Welcome("DESKTOP-7", "windows"),
            "{\"appCode\":\"orvane-pointer-7Qm2xK9vLp4d\",\"deviceName\":\"DESKTOP-7\",\"hostOS\":\"windows\","
            "\"type\":\"welcome\"}\n");
  EXPECT_EQ(WelcomeFor("code", "", "windows"),
            "{\"appCode\":\"code\",\"deviceName\":\"\",\"hostOS\":\"windows\",\"type\":\"welcome\"}\n");
  EXPECT_EQ(Connected("windows"),
            "{\"appCode\":\"orvane-pointer-7Qm2xK9vLp4d\",\"hostOS\":\"windows\",\"type\":\"connected\"}\n");
  EXPECT_EQ(ConnectedFor("c", "windows"), "{\"appCode\":\"c\",\"hostOS\":\"windows\",\"type\":\"connected\"}\n");
  EXPECT_EQ(PongFor("phone-app", "windows"),
            "{\"appCode\":\"phone-app\",\"hostOS\":\"windows\",\"type\":\"pong\"}\n");
  EXPECT_EQ(Error("missing x/y"), "{\"message\":\"missing x/y\",\"type\":\"error\"}\n");
}

TEST(Replies, ErrorTextOfAParseFailureIsEscaped) {
  auto parsed = Parse(R"({"type":"<b>&"})");
  ASSERT_FALSE(parsed.Ok());
  EXPECT_EQ(Error(parsed.Error().Text()),
            "{\"message\":\"unsupported type \\\"\\u003cb\\u003e\\u0026\\\"\",\"type\":\"error\"}\n");
}

TEST(Replies, StringEscapes) {
  struct Case {
    std::string in, out;
  };
  // Literals are split, as in "\x80" "b", because a \x escape takes in every hex digit that
  // follows, and b would count as one.
  const Case cases[] = {
      {"plain text, with 'quotes' and /", "plain text, with 'quotes' and /"},
      {"\"\\", "\\\"\\\\"},
      {"\b\t\n\f\r", "\\b\\t\\n\\f\\r"},
      {std::string("\0\x01\x0b\x1f", 4), "\\u0000\\u0001\\u000b\\u001f"},
      {"<>&", "\\u003c\\u003e\\u0026"},
      {"\x7f", "\x7f"},
      {"\xe2\x80\xa8\xe2\x80\xa9", "\\u2028\\u2029"},
      {"\xc3\xa9\xf0\x9f\x98\x80\xe2\x80\xaa", "\xc3\xa9\xf0\x9f\x98\x80\xe2\x80\xaa"},
      // Each byte that is not valid UTF-8 on its own: a stray continuation, a truncated
      // sequence, an overlong form, an encoded surrogate, a lead byte at the end.
      {"a\x80" "b\xe2\x82" "c\xc0\xaf" "d\xed\xa0\x80" "e\xf0", "a\\ufffdb\\ufffd\\ufffdc\\ufffd\\ufffdd\\ufffd\\ufffd\\ufffde\\ufffd"},
  };
  for (const auto& c : cases) {
    std::string out;
    // Appends to the string and writes the surrounding quotes itself, so each case starts with an
    // empty one.
    AppendJsonString(out, c.in);
    EXPECT_EQ(out, "\"" + c.out + "\"") << c.in;
  }
}

// Byte order puts capitals first, Z (0x5a) before a (0x61), and a key before the longer keys it
// begins, so "a" comes before "appCode". The writer adds no newline.
TEST(Replies, ObjectKeysInByteOrder) {
  EXPECT_EQ(WriteJsonObject({{"type", "t"}, {"Zed", "z"}, {"appCode", "a"}, {"a", ""}}),
            "{\"Zed\":\"z\",\"a\":\"\",\"appCode\":\"a\",\"type\":\"t\"}");
  EXPECT_EQ(WriteJsonObject({}), "{}");
}

}  // namespace
}  // namespace orvane::protocol
