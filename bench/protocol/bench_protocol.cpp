// Parse of typical lines against the reader's bare SAX parse of the same line (iterative
// parsing as Parse uses it, native number conversion, a handler that does nothing). Both
// run in the same process, interleaved in short chunks; the best chunk of each is kept, so
// a busy machine disturbs the ratio little. Goal: Parse within 2x of the bare parse.
#include <rapidjson/reader.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>

#include "protocol/messages.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kChunks = 400;
constexpr int kLinesPerChunk = 1000;

volatile size_t sink;

template <class F>
double ChunkNs(F parseOne) {
  const auto start = Clock::now();
  for (int i = 0; i < kLinesPerChunk; ++i) parseOne();
  return std::chrono::duration<double, std::nano>(Clock::now() - start).count() / kLinesPerChunk;
}

}  // namespace

int main() {
  const struct {
    const char* name;
    std::string line;
  } lines[] = {
      {"move", R"({"type":"move","x":12.375,"y":-3.5})"},
      {"shortcut", R"({"type":"shortcut","key":"c","modifiers":["ctrl","shift"]})"},
  };
  bool within = true;
  for (const auto& l : lines) {
    if (!orvane::protocol::Parse(l.line).Ok()) {
      std::printf("%s: line does not parse\n", l.name);
      return 1;
    }
    const auto bareParse = [&] {
      rapidjson::Reader reader;
      rapidjson::BaseReaderHandler<> handler;
      rapidjson::StringStream stream(l.line.c_str());
      sink = sink + reader.Parse<rapidjson::kParseIterativeFlag>(stream, handler).IsError();
    };
    const auto parse = [&] { sink = sink + orvane::protocol::Parse(l.line).Ok(); };
    double bare = 1e300, ours = 1e300;
    for (int c = 0; c < kChunks; ++c) {
      bare = std::min(bare, ChunkNs(bareParse));
      ours = std::min(ours, ChunkNs(parse));
    }
    const double ratio = ours / bare;
    within = within && ratio <= 2.0;
    std::printf("%-9s Parse %6.1f ns/line   bare SAX parse %6.1f ns/line   ratio %.2f (goal <= 2)\n", l.name, ours,
                bare, ratio);
  }
  std::printf("protocol parse: %s\n", within ? "within 2x of the bare parse" : "SLOWER than 2x the bare parse");
  return 0;
}
