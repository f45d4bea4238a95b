#pragma once
// What the server's tests share: the lines a phone opens with, and bounded waiting.
#include <string>

#include "common/eventually.h"
#include "protocol/messages.h"

namespace orvane::server::testing {

using tests::Eventually;

// A hello with this server's own app code, without its newline.
inline std::string Hello() {
  return R"({"type":"hello","appCode":")" + std::string(protocol::AppCode()) + R"("})";
}
inline const std::string kPing = R"({"type":"ping"})";

}  // namespace orvane::server::testing
