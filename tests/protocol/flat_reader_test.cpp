// The quick pass for flat objects must leave the fields and the error exactly as the general
// reader alone would, and must take the common phone lines itself.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "protocol/flat_object_reader.h"
#include "protocol/json_reader.h"

namespace orvane::protocol {
namespace {

// One field of every kind, with values set beforehand, so that "left as it was" shows.
struct Record {
  std::string s = "before";
  std::optional<double> f = 7.0, g;
  int64_t i = 5;
  std::vector<std::string> list = {"before"};
  std::optional<bool> b = true;

  std::string Text() const {
    auto opt = [](const std::optional<double>& v) {
      if (!v) return std::string("absent");
      char buf[64];
      std::snprintf(buf, sizeof buf, "%a", *v);  // exact, sign of zero included
      return std::string(buf);
    };
    std::string out = "s=" + s + " f=" + opt(f) + " g=" + opt(g) + " i=" + std::to_string(i) + " list=";
    for (const auto& e : list) out += "[" + e + "]";
    return out + " b=" + (b ? (*b ? "true" : "false") : "absent");
  }
};

std::string Read(std::string_view text, bool general) {
  Record r;
  const JsonField fields[] = {{"s", &r.s},       {"f", &r.f},   {"g", &r.g},
                              {"count", &r.i},   {"list", &r.list}, {"on", &r.b}};
  orvane::Error err = general ? ReadJsonObjectGeneral(text, fields) : ReadJsonObject(text, fields);
  return r.Text() + " error=" + (err.Failed() ? err.Text() : "none");
}

// Accepts every event; only the reader's verdict matters here.
struct NullHandler {
  bool StartObject() { return true; }
  bool EndObject(unsigned) { return true; }
  bool StartArray() { return true; }
  bool EndArray(unsigned) { return true; }
  bool Key(const char*, unsigned, bool) { return true; }
  bool String(const char*, unsigned, bool) { return true; }
  bool Bool(bool) { return true; }
  bool Null() { return true; }
  bool Int64(int64_t) { return true; }
  bool ExactDouble(double) { return true; }
};

struct Case {
  std::string text;
  bool flat;  // the quick pass takes it itself
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.text; }

class FlatReader : public testing::TestWithParam<Case> {};

TEST_P(FlatReader, SameAsTheGeneralReader) {
  const Case& c = GetParam();
  NullHandler h;
  EXPECT_EQ(flat::ReadObject(c.text, h), c.flat);
  EXPECT_EQ(Read(c.text, false), Read(c.text, true));
}

INSTANTIATE_TEST_SUITE_P(
    Lines, FlatReader,
    testing::Values(
        // Taken by the quick pass.
        Case{R"({"type":"move","x":1.25,"y":-0.5})", true},
        Case{R"({"s":"left","f":12.375,"g":-3,"count":2,"on":false})", true},
        Case{" \t{ \"s\" : \"a b\" ,\r\n\"f\":0 } \t", true},
        Case{"{}", true},
        Case{R"({"s":null,"f":null,"g":null,"count":null,"list":null,"on":null})", true},
        Case{R"({"S":"x","F":1,"COUNT":3,"s":"y","f":2})", true},  // letter case, last wins
        Case{R"({"f":-0,"g":-0.0,"count":-0})", true},              // signs of zero
        Case{R"({"f":0.1,"g":123456789012345,"count":999999999999999999})", true},
        Case{R"({"f":1e22,"g":1E-22,"count":-999999999999999999})", true},
        Case{R"({"f":12345678901234.5,"g":0.00000000000001})", true},
        Case{R"({"f":2.5e+3,"g":-7e-0})", true},
        Case{R"({"f":1,"g":-4294967296,"count":4294967296})", true},
        Case{R"({"f":"text","count":1.5})", true},                   // wrong kinds: the first fault
        Case{R"({"count":"3","s":1})", true},
        Case{R"({"list":"x","on":1})", true},
        Case{R"({"list":["ctrl",null,"shift"],"unknown":["x"]})", true},
        Case{R"({"list":[ "a" , "b" ],"list":[]})", true},            // the last list wins
        Case{R"({"s":["x"],"list":"y"})", true},                      // arrays of the wrong kind
        Case{R"({"list":[null],"list":null})", true},
        Case{R"({"on":true,"s":true,"unknown":[1]})", false},
        Case{R"({"list":["a",]})", false},
        Case{R"({"list":[["a"]]})", false},
        Case{R"({"list":[true]})", false},
        Case{R"({"list":["a" "b"]})", false},
        Case{R"({"list":["a")", false},
        Case{R"({"on":true,"s":false})", true},
        Case{"{\"s\":\"caf\xc3\xa9 \xff\xed\xa0\x80\"}", true},        // raw bytes, invalid UTF-8 too
        Case{"{\"\xc5\xbf\":\"long s\",\"\xe2\x84\xaa\":1}", true},     // keys folding to "s" and "k"
        // Left to the general reader: escapes, nesting, long or extreme numbers, faults.
        Case{R"({"s":"a\"b"})", false},
        Case{R"({"s":"\ud800"})", false},
        Case{R"({"x":{"y":1}})", false},
        Case{R"({"count":1234567890123456789})", false},
        Case{R"({"f":1234567890123456.5})", false},
        Case{R"({"f":1e23})", false},
        Case{R"({"f":1e-23})", false},
        Case{R"({"f":1e0001})", false},
        Case{R"({"f":1e400})", false},
        Case{R"({"u":1e400,"f":2,"s":"1e400","v":[-1e400,{"w":1e999}]})", false},
        Case{R"({"count":1e400})", false},
        Case{R"({"on":1e400})", false},
        Case{R"({"u":1e400,"f":1e0001,"g":12e-400})", false},
        Case{R"({"f":01})", false},
        Case{R"({"f":-})", false},
        Case{R"({"f":1.})", false},
        Case{R"({"f":.5})", false},
        Case{R"({"f":1e})", false},
        Case{R"({"f":1,})", false},
        Case{R"({"f":1 "g":2})", false},
        Case{R"({"f":1}x)", false},
        Case{R"({"f":1})" + std::string(1, '\0'), false},
        Case{"{\"s\":\"a\tb\"}", false},
        Case{R"({"s":"abc)", false},
        Case{R"({"s":tru})", false},
        Case{R"({"s":nul})", false},
        Case{R"({s:1})", false},
        Case{R"(null)", false},
        Case{R"([1])", false},
        Case{"", false},
        Case{"{", false}));

}  // namespace
}  // namespace orvane::protocol
