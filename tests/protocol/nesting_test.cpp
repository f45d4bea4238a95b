// Deep nesting must not recurse: every case runs on a thread with a 1 MiB stack, the
// default stack of a Windows thread.
#include <gtest/gtest.h>
#include <pthread.h>

#include <functional>

#include "protocol/messages.h"

namespace orvane::protocol {
namespace {

// Checks that Parse gets through tens of thousands of nested brackets with the right result and
// without using up the stack. The helper runs a function on a new thread and joins it before
// returning, so a lambda that captures locals by reference stays valid. With one call frame per
// level, 65535 levels would leave about 16 bytes of the 1048576 for each, and the overflow would
// end the whole test program.
void RunOnSmallStack(const std::function<void()>& fn) {
  pthread_attr_t attr;
  ASSERT_EQ(pthread_attr_init(&attr), 0);
  ASSERT_EQ(pthread_attr_setstacksize(&attr, 1 << 20), 0);
  pthread_t thread;
  // The lambda captures nothing, so it converts to the plain function pointer that pthread_create
  // takes; the function to run travels through arg.
  auto body = [](void* arg) -> void* {
    (*static_cast<const std::function<void()>*>(arg))();
    return nullptr;
  };
  ASSERT_EQ(pthread_create(&thread, &attr, body, const_cast<std::function<void()>*>(&fn)), 0);
  pthread_join(thread, nullptr);
  pthread_attr_destroy(&attr);
}

std::string Repeat(std::string_view piece, size_t n) {
  std::string out;
  out.reserve(piece.size() * n);
  for (size_t i = 0; i < n; ++i) out.append(piece);
  return out;
}

TEST(Nesting, DeepInputParsesWithoutRecursion) {
  const std::string head = R"({"type":"ping","junk":)";
  struct Case {
    const char* name;
    std::string line;
    std::string error;  // empty: a valid ping
  };
  // The last two lines are well-formed JSON, so the wrong kind is what gets reported, but only
  // once the nested value has been read to its end, because a syntax fault would win.
  const Case cases[] = {
      {"65535 open brackets", Repeat("[", 65535), "invalid json: unexpected end of input, expected a value"},
      {"deep arrays in an ignored key", head + Repeat("[", 32000) + Repeat("]", 32000) + "}", ""},
      {"10000 nested objects in an ignored key", head + Repeat(R"({"a":)", 10000) + "1" + Repeat("}", 10000) + "}",
       ""},
      {"unclosed nesting in an ignored key", head + Repeat(R"({"a":[)", 10000),
       "invalid json: unexpected end of input, expected a value"},
      {"deep nesting in a string field", R"({"type":)" + Repeat("[", 30000) + Repeat("]", 30000) + "}",
       R"(invalid json: array for key "type", expected a string)"},
      {"deep nesting in the modifiers", R"({"type":"shortcut","key":"c","modifiers":)" + Repeat("[", 30000) +
                                            Repeat("]", 30000) + "}",
       R"(invalid json: array in the array for key "modifiers", expected a string)"},
  };
  for (const auto& c : cases) {
    RunOnSmallStack([&] {
      auto got = Parse(c.line);
      if (c.error.empty()) {
        EXPECT_TRUE(got.Ok()) << c.name << ": " << got.Error().Text();
        // The EXPECT above does not stop the lambda, so success is tested again before the message
        // is read.
        if (got.Ok()) {
          EXPECT_EQ(got->type, "ping") << c.name;
        }
      } else {
        EXPECT_EQ(got.Error().Text(), c.error) << c.name;
      }
    });
  }
}

}  // namespace
}  // namespace orvane::protocol
