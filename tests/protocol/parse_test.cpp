// Line in, message or exact error text out.
#include <gtest/gtest.h>

#include <string>

#include "protocol/messages.h"

namespace orvane::protocol {

// For the tests' comparisons (found by argument-dependent lookup).
bool operator==(const Message& a, const Message& b) {
  // Optionals are equal when both are absent or both hold equal values, so a missing x differs
  // from x = 0. The doubles inside compare with ==, under which -0.0 equals 0.0:
  // float_underflow_is_zero reads y from -0 and wants 0.0. A field added to Message must be added
  // here as well, or a difference in it goes unnoticed.
  return a.type == b.type && a.x == b.x && a.y == b.y && a.button == b.button && a.action == b.action &&
         a.count == b.count && a.key == b.key && a.modifiers == b.modifiers && a.appCode == b.appCode &&
         a.state == b.state && a.laserState == b.laserState && a.pitch == b.pitch && a.yaw == b.yaw;
}

// GoogleTest calls this when the EXPECT_EQ on two messages fails; without it the failure would
// show raw bytes. Modifiers appear only as a count, so two lists of the same length print alike.
void PrintTo(const Message& m, std::ostream* os) {
  // An absent value is spelled out so that a missing coordinate can be told from a zero one in the
  // failure text.
  auto opt = [](const std::optional<double>& v) { return v ? std::to_string(*v) : std::string("absent"); };
  *os << "{type=" << m.type << " x=" << opt(m.x) << " y=" << opt(m.y) << " button=" << m.button
      << " action=" << m.action << " count=" << m.count << " key=" << m.key << " modifiers=" << m.modifiers.size()
      << " appCode=" << m.appCode << " state=" << m.state << " laserState=" << m.laserState
      << " pitch=" << opt(m.pitch) << " yaw=" << opt(m.yaw) << "}";
}

namespace {

// One line that Parse must accept, with the whole message it must produce.
struct Accepted {
  // Becomes part of the test's name through the lambda at the end of the suite, so it may hold
  // only letters, digits and underscores and must be unique within the suite.
  const char* name;
  std::string line;
  // The cases set only the fields they expect. The others keep Message's defaults, so a case also
  // fails when Parse fills in a field it should have left alone. Designated initializers must
  // follow the order in which Message declares its fields, for example action before key.
  Message want;
};

// Shows the input line as the test's parameter instead of a byte dump of the struct.
void PrintTo(const Accepted& c, std::ostream* os) { *os << c.line; }

class ParseAccepts : public testing::TestWithParam<Accepted> {};

TEST_P(ParseAccepts, Decodes) {
  auto got = Parse(GetParam().line);
  // Stops the test here on an error, since *got below needs a message.
  ASSERT_TRUE(got.Ok()) << got.Error().Text();
  EXPECT_EQ(*got, GetParam().want);
}

// The UTF-8 form of U+FFFD, which replaces each byte that is not valid UTF-8 and each unpaired
// surrogate escape. In invalid_utf8_bytes, ff and c3 give one each, as "(" cannot continue c3 and
// is kept; ed a0 80 encodes a surrogate and gives three; c3 a9 is valid and stays.
const std::string kFffd = "\xef\xbf\xbd";

INSTANTIATE_TEST_SUITE_P(
    Lines, ParseAccepts,
    testing::Values(
        Accepted{"ping_ignores_unknown_key", R"({"type":"ping","volume":3})", {.type = "ping"}},
        Accepted{"unknown_key_may_hold_anything", R"({"type":"ping","extra":{"x":"s","type":[1,{}]},"n":1e300})",
                 {.type = "ping"}},
        // Any number under a key that matches no field is ignored, one too big for a double too;
        // a number's range counts only in a field that takes it.
        Accepted{"unknown_key_extreme_numbers",
                 R"({"volume":1e400,"type":"ping","extra":[-1E999,{"n":0.5e+1000}],"big":)" + std::string(400, '9') + "}",
                 {.type = "ping"}},
        Accepted{"extreme_literals_in_range", R"({"type":"move","x":0e400,"y":-1.5e-400})",
                 {.type = "move", .x = 0.0, .y = -0.0}},
        Accepted{"extreme_literal_in_a_string_stays", R"({"type":"key","key":"1e400","n":1e400})",
                 {.type = "key", .key = "1e400"}},
        Accepted{"whitespace_around", " \t{ \"type\" : \"ping\" }\r\n ", {.type = "ping"}},
        Accepted{"key_letter_case", R"({"Type":"hello","APPCODE":"abc","LaserSTATE":"x"})",
                 {.type = "hello", .appCode = "abc", .laserState = "x"}},
        // U+212A KELVIN SIGN folds to k, U+017F LONG S to s; raw or escaped.
        Accepted{"unicode_case_folding", "{\"type\":\"laser\",\"\\u212aey\":\"a\",\"\xc5\xbftate\":\"on\"}",
                 {.type = "laser", .key = "a", .state = "on"}},
        Accepted{"escaped_key", R"({"\u0074ype":"ping"})", {.type = "ping"}},
        Accepted{"last_key_wins", R"({"type":"move","TYPE":"ping","x":1,"X":2})", {.type = "ping", .x = 2.0}},
        Accepted{"move_zero", R"({"type":"move","x":0,"y":0})", {.type = "move", .x = 0.0, .y = 0.0}},
        Accepted{"move_fractions", R"({"type":"scroll","x":-1.5,"y":2.5e-1})",
                 {.type = "scroll", .x = -1.5, .y = 0.25}},
        Accepted{"float_from_big_integer", R"({"type":"move","x":18446744073709551616,"y":-9223372036854775809})",
                 {.type = "move", .x = 18446744073709551616.0, .y = -9223372036854775809.0}},
        Accepted{"float_underflow_is_zero", R"({"type":"move","x":1e-400,"y":-0})", {.type = "move", .x = 0.0, .y = 0.0}},
        Accepted{"float_correctly_rounded", R"({"type":"move","x":0.1,"y":2.2250738585072014e-308})",
                 {.type = "move", .x = 0.1, .y = 2.2250738585072014e-308}},
        Accepted{"null_string_keeps_value", R"({"type":"ping","type":null,"button":null})", {.type = "ping"}},
        Accepted{"null_count_keeps_value", R"({"type":"click","button":"left","count":2,"count":null})",
                 {.type = "click", .button = "left", .count = 2}},
        Accepted{"negative_zero_count", R"({"type":"click","button":"left","count":-0})",
                 {.type = "click", .button = "left"}},
        Accepted{"click_count_3", R"({"type":"click","button":"left","count":3})",
                 {.type = "click", .button = "left", .count = 3}},
        Accepted{"click_count_1_with_action", R"({"type":"click","button":"left","count":1,"action":"down"})",
                 {.type = "click", .button = "left", .action = "down", .count = 1}},
        Accepted{"click_double", R"({"type":"click","button":"middle","action":"double"})",
                 {.type = "click", .button = "middle", .action = "double"}},
        Accepted{"key_tap", R"({"type":"key","key":"a","action":"tap"})", {.type = "key", .action = "tap", .key = "a"}},
        Accepted{"shortcut_one_empty_modifier", R"({"type":"shortcut","key":"c","modifiers":[""]})",
                 {.type = "shortcut", .key = "c", .modifiers = {""}}},
        Accepted{"shortcut_null_modifier_element", R"({"type":"shortcut","key":"c","modifiers":["ctrl",null]})",
                 {.type = "shortcut", .key = "c", .modifiers = {"ctrl", ""}}},
        Accepted{"modifiers_last_list_wins", R"({"type":"shortcut","key":"c","modifiers":["a","b"],"modifiers":["c"]})",
                 {.type = "shortcut", .key = "c", .modifiers = {"c"}}},
        Accepted{"laser_without_state", R"({"type":"laser"})", {.type = "laser"}},
        Accepted{"laser_off", R"({"type":"laser","state":"off"})", {.type = "laser", .state = "off"}},
        Accepted{"gyro_calibrate_without_angles", R"({"type":"gyro","action":"calibrate"})",
                 {.type = "gyro", .action = "calibrate"}},
        Accepted{"gyro_other_action_with_angles", R"({"type":"gyro","action":"spin","pitch":1,"yaw":-2})",
                 {.type = "gyro", .action = "spin", .pitch = 1.0, .yaw = -2.0}},
        Accepted{"probe_any_fields", R"({"type":"probe","appCode":"x","count":99})",
                 {.type = "probe", .count = 99, .appCode = "x"}},
        Accepted{"surrogate_pair_joined", R"({"type":"key","key":"\ud83d\ude00"})",
                 {.type = "key", .key = "\xf0\x9f\x98\x80"}},
        Accepted{"unpaired_surrogates", R"({"type":"key","key":"\ud800x\udc00\ud800\ud800\udc00"})",
                 {.type = "key", .key = kFffd + "x" + kFffd + kFffd + "\xf0\x90\x80\x80"}},
        Accepted{"high_surrogate_at_end", R"({"type":"key","key":"a\ud800"})", {.type = "key", .key = "a" + kFffd}},
        Accepted{"escaped_backslash_before_u", R"({"type":"key","key":"\\ud800"})",
                 {.type = "key", .key = "\\ud800"}},
        Accepted{"invalid_utf8_bytes", "{\"type\":\"key\",\"key\":\"a\xff\xc3(\xed\xa0\x80\xc3\xa9\"}",
                 {.type = "key", .key = "a" + kFffd + kFffd + "(" + kFffd + kFffd + kFffd + "\xc3\xa9"}},
        Accepted{"longest_key", R"({"type":"key","key":")" + std::string(64, 'k') + "\"}",
                 {.type = "key", .key = std::string(64, 'k')}},
        Accepted{"most_modifiers", R"({"type":"shortcut","key":"c","modifiers":["a","a","a","a","a","a","a",")" +
                                       std::string(64, 'm') + "\"]}",
                 {.type = "shortcut", .key = "c", .modifiers = {"a", "a", "a", "a", "a", "a", "a", std::string(64, 'm')}}},
        Accepted{"escaped_controls", R"({"type":"key","key":"\t\n\u0000\/"})",
                 {.type = "key", .key = std::string("\t\n\0/", 4)}}),
    [](const auto& info) { return std::string(info.param.name); });

// One line that Parse must refuse, with the text of the error. The two suites below share it: one
// for well-formed lines that make no valid message, one for lines that fail while being decoded.
struct Rejected {
  const char* name;
  // A std::string rather than a char pointer because some lines contain a zero byte. For those the
  // length is given: zero_byte_after_object passes 16, which is 15 characters of JSON and the
  // zero; without the length the string would end before the zero and the case would test a plain
  // ping.
  std::string line;
  std::string error;  // exact text, or only its start when prefixOnly
  // False by default, so a case with three initializers is compared in full.
  bool prefixOnly = false;
};

// As for Accepted, a failing test shows the line it was given.
void PrintTo(const Rejected& c, std::ostream* os) { *os << c.line; }

class ParseRejects : public testing::TestWithParam<Rejected> {};

// The full text is compared, not just the fact of failure, so rewording a message or changing
// which fault is found first breaks a case here.
TEST_P(ParseRejects, WithError) {
  auto got = Parse(GetParam().line);
  // Must stop the test when the line was accepted, as the code below reads the error.
  ASSERT_FALSE(got.Ok());
  if (GetParam().prefixOnly) {
    // rfind with position 0 can match only at the very start, so a result of 0 means that the text
    // begins with the expected error; otherwise it returns npos and the check fails. Unlike find,
    // it does not search the rest of the text.
    EXPECT_EQ(got.Error().Text().rfind(GetParam().error, 0), 0u) << got.Error().Text();
  } else {
    EXPECT_EQ(got.Error().Text(), GetParam().error);
  }
}

// Gives the fourth initializer of a case a readable name in place of a bare true.
constexpr bool kPrefix = true;

INSTANTIATE_TEST_SUITE_P(
    Validation, ParseRejects,
    testing::Values(
        Rejected{"type_case_matters", R"({"type":"PING"})", R"(unsupported type "PING")"},
        Rejected{"top_level_null", "null", R"(unsupported type "")"},
        Rejected{"no_type", R"({"x":1})", R"(unsupported type "")"},
        Rejected{"type_quoted", R"({"type":"a\u0007\n\"\\\u00a0\u200b\u0085\udbff\udfff\u007f<&"})",
                 "unsupported type \"a\\a\\n\\\"\\\\\\u00a0\\u200b\\u0085\\U0010ffff\\x7f<&\""},
        Rejected{"move_y_null", R"({"type":"move","x":0,"y":null})", "missing x/y"},
        Rejected{"float_reset_by_null", R"({"type":"move","x":1,"y":1,"x":null})", "missing x/y"},
        Rejected{"scroll_without_x", R"({"type":"scroll","y":1})", "missing x/y"},
        Rejected{"click_count_4", R"({"type":"click","button":"left","count":4})", "unsupported click count 4"},
        Rejected{"click_count_negative", R"({"type":"click","button":"left","count":-1})",
                 "unsupported click count -1"},
        Rejected{"click_count_int64_max", R"({"type":"click","button":"left","count":9223372036854775807})",
                 "unsupported click count 9223372036854775807"},
        Rejected{"click_count_int64_min", R"({"type":"click","button":"left","count":-9223372036854775808})",
                 "unsupported click count -9223372036854775808"},
        Rejected{"counted_right_click", R"({"type":"click","button":"right","count":2})",
                 "counted clicks only support left button"},
        Rejected{"counted_click_with_action", R"({"type":"click","button":"left","count":2,"action":"down"})",
                 "counted clicks cannot include action"},
        Rejected{"click_without_button", R"({"type":"click"})", R"(unsupported button "")"},
        Rejected{"click_button_case", R"({"type":"click","button":"Left"})", R"(unsupported button "Left")"},
        Rejected{"button_before_action", R"({"type":"click","button":"middle","action":"tap"})",
                 R"(unsupported action "tap")"},
        Rejected{"action_before_count", R"({"type":"click","button":"left","action":"x","count":9})",
                 R"(unsupported action "x")"},
        Rejected{"key_action_press", R"({"type":"key","key":"a","action":"press"})", R"(unsupported action "press")"},
        Rejected{"key_missing_before_action", R"({"type":"key","action":"press"})", "missing key"},
        Rejected{"shortcut_missing_key", R"({"type":"shortcut","modifiers":["ctrl"]})", "missing key"},
        Rejected{"shortcut_empty_modifiers", R"({"type":"shortcut","key":"c","modifiers":[]})", "missing modifiers"},
        Rejected{"shortcut_null_modifiers", R"({"type":"shortcut","key":"c","modifiers":null})", "missing modifiers"},
        Rejected{"modifiers_reset_by_null", R"({"type":"shortcut","key":"c","modifiers":["a"],"Modifiers":null})",
                 "missing modifiers"},
        // The longest key and the most modifiers pass (Accepted below); one more does not.
        Rejected{"key_too_long", R"({"type":"key","key":")" + std::string(65, 'k') + "\"}", "unsupported key"},
        Rejected{"shortcut_key_too_long", R"({"type":"shortcut","modifiers":["ctrl"],"key":")" + std::string(65, 'k') + "\"}",
                 "unsupported key"},
        Rejected{"nine_modifiers", R"({"type":"shortcut","key":"c","modifiers":["a","a","a","a","a","a","a","a","a"]})",
                 "unsupported modifiers"},
        Rejected{"modifier_too_long", R"({"type":"shortcut","key":"c","modifiers":[")" + std::string(65, 'm') + "\"]}",
                 "unsupported modifiers"},
        Rejected{"laser_state_case", R"({"type":"laser","state":"ON"})", R"(unsupported laser state "ON")"},
        Rejected{"gyro_without_angles", R"({"type":"gyro"})", "missing pitch/yaw for gyro movement"},
        Rejected{"gyro_pitch_only", R"({"type":"gyro","action":"move","pitch":1})",
                 "missing pitch/yaw for gyro movement"}),
    [](const auto& info) { return std::string(info.param.name); });

// Offsets count bytes from 0: in {"type":ping} the brace is 0, the quoted key 1 to 6, the colon 7,
// so p is at 8. An escape is reported at its backslash. A syntax fault wins over a wrong kind even
// when it comes later: {"x":"a",} reports the brace at 9, not the string for x. Among wrong kinds,
// the first is reported. A number's size matters only in a number field: 1000e306 is 1e309, above
// the double maximum of about 1.8e308, while -1e400 for button is simply a number where a string
// belongs.
INSTANTIATE_TEST_SUITE_P(
    Decoding, ParseRejects,
    testing::Values(
        Rejected{"empty_line", "", "invalid json: unexpected end of input, expected a value"},
        Rejected{"blank_line", "  \t ", "invalid json: unexpected end of input, expected a value"},
        Rejected{"carriage_return_only", "\r", "invalid json: unexpected end of input, expected a value"},
        Rejected{"truncated_object", R"({"type":"ping")", "invalid json: unexpected end of input, expected ',' or '}'"},
        Rejected{"two_objects", R"({"type":"ping"}{"type":"ping"})",
                 "invalid json: unexpected '{' at offset 15, expected nothing after the value"},
        Rejected{"bad_character", R"({"type":ping})", "invalid json: unexpected 'p' at offset 8, expected a value"},
        Rejected{"missing_colon", R"({"type" "ping"})", "invalid json: unexpected '\"' at offset 8, expected ':' after the key"},
        Rejected{"trailing_comma", R"({"type":"ping",})", "invalid json: unexpected '}' at offset 15, expected a quoted key"},
        Rejected{"unterminated_string", R"({"type":"pi)", "invalid json: unexpected end of input in a string"},
        Rejected{"raw_tab_in_string", "{\"type\":\"p\ti\"}",
                 "invalid json: unescaped control character byte 0x09 in a string at offset 10"},
        Rejected{"bad_escape", R"({"type":"\q"})", "invalid json: invalid escape at offset 9"},
        Rejected{"bad_unicode_escape", R"({"type":"\u12g4"})", "invalid json: invalid \\u escape at offset 9"},
        Rejected{"zero_byte_after_object", std::string("{\"type\":\"ping\"}\0", 16),
                 "invalid json: unexpected byte 0x00 at offset 15, expected nothing after the value"},
        Rejected{"zero_byte_in_string", std::string("{\"type\":\"pi\0ng\"}", 16),
                 "invalid json: unexpected byte 0x00 in a string at offset 11"},
        Rejected{"only_zero_byte", std::string("\0", 1), "invalid json: unexpected byte 0x00 at offset 0, expected a value"},
        Rejected{"ping_with_string_x", R"({"type":"ping","x":"1"})",
                 R"(invalid json: string for key "x", expected a number)"},
        Rejected{"count_with_fraction", R"({"type":"click","button":"left","count":2.0})",
                 R"(invalid json: number for key "count", expected a 64-bit integer)"},
        Rejected{"count_with_exponent", R"({"type":"click","button":"left","count":2e0})",
                 R"(invalid json: number for key "count", expected a 64-bit integer)"},
        Rejected{"count_above_int64", R"({"type":"click","count":9223372036854775808})",
                 R"(invalid json: number for key "count", expected a 64-bit integer)"},
        Rejected{"count_below_int64", R"({"type":"click","count":-9223372036854775809})",
                 R"(invalid json: number for key "count", expected a 64-bit integer)"},
        Rejected{"count_string", R"({"type":"click","count":"2"})",
                 R"(invalid json: string for key "count", expected a 64-bit integer)"},
        Rejected{"float_overflow", R"({"type":"move","x":1000e306,"y":0})",
                 R"(invalid json: number for key "x" is out of the 64-bit float range)"},
        Rejected{"float_too_big_literal", R"({"type":"move","x":1e400,"y":0})",
                 R"(invalid json: number for key "x" is out of the 64-bit float range)"},
        Rejected{"count_too_big_literal", R"({"type":"click","count":1)" + std::string(400, '0') + "}",
                 R"(invalid json: number for key "count", expected a 64-bit integer)"},
        Rejected{"string_field_too_big_literal", R"({"type":"ping","button":-1e400})",
                 R"(invalid json: number for key "button", expected a string)"},
        Rejected{"top_level_too_big_literal", "1e400", "invalid json: number at the top level, expected an object"},
        Rejected{"syntax_fault_after_ignored_extreme", R"({"n":1e400,})",
                 "invalid json: unexpected '}' at offset 11, expected a quoted key"},
        Rejected{"string_field_number", R"({"type":"ping","button":1})",
                 R"(invalid json: number for key "button", expected a string)"},
        Rejected{"string_field_bool", R"({"type":"ping","laserState":true})",
                 R"(invalid json: boolean for key "laserState", expected a string)"},
        Rejected{"string_field_object", R"({"type":{"a":1}})",
                 R"(invalid json: object for key "type", expected a string)"},
        Rejected{"float_field_array", R"({"type":"gyro","pitch":[1],"yaw":1})",
                 R"(invalid json: array for key "pitch", expected a number)"},
        Rejected{"modifiers_string", R"({"type":"shortcut","key":"c","modifiers":"ctrl"})",
                 R"(invalid json: string for key "modifiers", expected an array of strings)"},
        Rejected{"modifiers_number_element", R"({"type":"shortcut","key":"c","modifiers":["a",1]})",
                 R"(invalid json: number in the array for key "modifiers", expected a string)"},
        Rejected{"modifiers_nested_array", R"({"type":"shortcut","key":"c","modifiers":[["a"]]})",
                 R"(invalid json: array in the array for key "modifiers", expected a string)"},
        Rejected{"first_wrong_kind_reported", R"({"x":"a","y":"b"})",
                 R"(invalid json: string for key "x", expected a number)"},
        Rejected{"wrong_kind_in_later_duplicate", R"({"type":"ping","TYPE":2})",
                 R"(invalid json: number for key "type", expected a string)"},
        Rejected{"syntax_fault_wins", R"({"x":"a",})",
                 "invalid json: unexpected '}' at offset 9, expected a quoted key"},
        Rejected{"top_level_array", "[]", "invalid json: array at the top level, expected an object"},
        Rejected{"top_level_string", R"("ping")", "invalid json: string at the top level, expected an object"},
        Rejected{"top_level_number", "1", "invalid json: number at the top level, expected an object"},
        Rejected{"top_level_bool", "true", "invalid json: boolean at the top level, expected an object"},
        Rejected{"bom", "\xef\xbb\xbf{\"type\":\"ping\"}", "invalid json: unexpected byte 0xef at offset 0, expected a value"},
        Rejected{"nan", R"({"type":"move","x":NaN,"y":0})", "invalid json: ", kPrefix}),
    [](const auto& info) { return std::string(info.param.name); });

// Ties the list of compatible codes to AppCode(): the list holds that one code and nothing else.
// Adding a second compatible code means changing this test on purpose.
TEST(AppCode, IsTheOneCompatibleCode) {
  // An ASSERT, because the next line indexes the first element.
  ASSERT_EQ(CompatibleAppCodes.size(), 1u);
  EXPECT_EQ(CompatibleAppCodes[0], AppCode());
  // Pins the length as well, so that a code cut short or extended by accident is noticed even
  // though the list and AppCode() still agree.
  EXPECT_EQ(AppCode().size(), 27u);
  EXPECT_TRUE(IsCompatibleAppCode(AppCode()));
  std::string upper(AppCode());
  // toupper is defined only for values of unsigned char and EOF, and a plain char may be negative,
  // hence the inner cast.
  for (char& c : upper) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
  // The match is exact: letter case counts, nothing is trimmed from the end, and an empty code,
  // such as a hello without one would carry, does not pass.
  EXPECT_FALSE(IsCompatibleAppCode(upper));
  EXPECT_FALSE(IsCompatibleAppCode(std::string(AppCode()) + " "));
  EXPECT_FALSE(IsCompatibleAppCode(""));
}

}  // namespace
// What a browser sends before any body, and lines the phone app or a fumbling peer may send
// that must keep their error replies.
TEST(SpeaksHttp, BrowserLinesAndNothingElse) {
  for (const char* line : {"POST / HTTP/1.1", "GET /chat HTTP/1.1", "OPTIONS * HTTP/1.1", "PRI * HTTP/2.0",
                           "post /x?a=b HTTP/1.0", "Host: 127.0.0.1:8765", "Content-Type: text/plain",
                           "Upgrade: websocket", "Expect: 100-continue", "Sec-WebSocket-Key:x", "X-A:"}) {
    EXPECT_TRUE(SpeaksHttp(line)) << line;
  }
  for (const char* line : {"", "{", R"({"type":"hello"})", R"( {"type":"ping"})", "POST /", "POST / HTTP/",
                           "POST / HTTP/x", "POST  HTTP/1.1", "GET / FTP/1.0", ":", " Host: x", "[1,2]",
                           "\"type\": \"move\"", "hello world", "Host x: y"}) {
    EXPECT_FALSE(SpeaksHttp(line)) << line;
  }
}

}  // namespace orvane::protocol
