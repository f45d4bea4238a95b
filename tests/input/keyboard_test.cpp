/*
 * Checks how key and modifier names are normalised, that the key tables keep their shape, and
 * which events the controller sends for a tap or a shortcut. The fake sink and the fake clock
 * write to one shared log, so key events and pauses come out as a single ordered list of strings
 * that each case compares in full. A case makes its call, then Finish marks the return and runs
 * the brightness work that was put off. Shortcuts run against two pretend keyboard layouts, set up
 * before the call, to show when a character's key comes from the layout and when from a fallback.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <set>

#include "fakes.h"
#include "input/brightness.h"
#include "input/desktop_controller.h"
#include "input/key_tables.h"
#include "input/keyboard.h"

namespace orvane::input {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using testing::Down;
using testing::DownX;
using testing::EventLog;
using testing::FakeClock;
using testing::RecordingSink;
using testing::Up;
using testing::UpX;

// --- Normalisation ----------------------------------------------------------------------

TEST(NormalizeKeyName, TrimsLowerCasesAndAppliesAliases) {
  // Aliases are looked up after trimming and lower-casing, so "Volume_Up" is found as "volume_up".
  // The last row splits its literal because a hex escape takes every hex digit that follows:
  // "\xFFAB" would be one oversized escape, not a byte and two letters.
  const std::pair<const char*, const char*> cases[] = {
      {" Enter ", "enter"},
      {"A", "A"},                   // one byte keeps its case
      {"\t A \n", "A"},
      {"ESCAPE", "esc"},
      {"Return", "enter"},
      {"ArrowLeft", "left"},
      {"Volume_Up", "audio_vol_up"},
      {"Previous", "audio_prev"},
      {"BrightnessUp", "lights_mon_up"},
      {"F5", "f5"},
      {"Hello", "hello"},
      {"\u00C9", "\u00E9"},         // one character, two bytes: lower-cased
      {"\u00A0x\u3000", "x"},       // Unicode white space
      {"\u2003 \u2003", ""},
      {"\u0130", "i"},              // the simple mapping, not the full one
      {"\u03A3\u0391", "\u03C3\u03B1"},
      {"\u20AC", "\u20AC"},
      {"num+", "num+"},
      {"\xFF" "AB", "\xFF" "ab"},    // an invalid byte is kept as it is
  };
  // The input is streamed so that a failure names its row; the loop goes on to the remaining rows.
  for (auto [in, want] : cases) EXPECT_EQ(NormalizeKeyName(in), want) << in;
}

// Guards the alias table against chains and misspelt rows. A target that was itself an alias, or
// held upper case, would change on a second pass; a source name that was not already lower case
// could not be matched after normalising.
TEST(NormalizeKeyName, IsIdempotentOverEveryAlias) {
  for (const auto& a : kKeyAliases) {
    std::string once = NormalizeKeyName(a.from);
    EXPECT_EQ(once, a.to);
    EXPECT_EQ(NormalizeKeyName(once), once);
  }
}

// Differs from key names in one way that matters: a single letter is lower-cased here, so "A"
// becomes "a". "win" has no alias and comes back as it is, which is why the shortcut cases below
// treat it as an unknown modifier.
TEST(NormalizeModifierName, TrimsLowerCasesAndAppliesAliases) {
  const std::pair<const char*, const char*> cases[] = {
      {" Control ", "ctrl"}, {"META", "cmd"},  {"Command", "cmd"}, {"option", "alt"}, {"Primary", "ctrl"},
      {" ", ""},             {"win", "win"},   {"A", "a"},         {"Shift", "shift"}, {"", ""},
  };
  for (auto [in, want] : cases) EXPECT_EQ(NormalizeModifierName(in), want) << in;
}

// The sizes are pinned, so adding or dropping a row means changing the number here too.
TEST(KeyTables, HaveTheirSizesAndNoDuplicateNames) {
  EXPECT_EQ(kKeyNames.size(), 106u);
  EXPECT_EQ(kModifierNames.size(), 13u);
  EXPECT_EQ(kShiftedSymbols.size(), 21u);
  std::set<std::string_view> names;
  // insert returns false in second when the name is already in the set, so the failure prints the
  // repeated name.
  for (const auto& k : kKeyNames) EXPECT_TRUE(names.insert(k.name).second) << k.name;
}

// --- Taps and shortcuts -----------------------------------------------------------------

struct Keyboard : ::testing::Test {
  // Must stay the first member: the sink and the clock are built from a reference to it, and the
  // controller from both of them. Members are destroyed in reverse order, so the log outlives its
  // users.
  EventLog events;
  RecordingSink sink{events};
  FakeClock clock{events};
  std::vector<std::function<void()>> background;  // brightness tasks, run by the test
  // The brightness changer gets two callbacks: one logs the change instead of making it, the other
  // only queues the task. Nothing about brightness can reach the log until Finish runs the queue.
  DesktopController controller{
      sink, clock,
      std::make_unique<BrightnessChanger>(
          [this](int64_t delta) {
            events.Add("brightness " + std::to_string(delta));
            return Error();
          },
          "brightness change failed", [this](std::function<void()> t) { background.push_back(t); })};

  // Call once, after the action under test. Whatever stands before "returned" happened during the
  // call, and whatever stands after it was deferred. A brightness key therefore gives "sleep
  // 10ms", "returned", "brightness 10", which shows that the caller does not wait for the change.
  std::vector<std::string> Finish() {
    events.Add("returned");
    for (auto& t : background) t();
    background.clear();
    return events.Take();
  }
};

// A tap of one key with no modifiers.
std::vector<std::string> Tap(uint16_t vk, bool ext = false) {
  // The key is held for 3 ms, and 10 ms pass after the release before the call returns. Tap(37,
  // true) uses the extended form for both the press and the release.
  return {ext ? DownX(vk) : Down(vk), "sleep 3ms", ext ? UpX(vk) : Up(vk), "sleep 10ms", "returned"};
}

// One row of the tap table. The name becomes part of the test's name, so it must be unique and
// made of letters, digits and underscores.
struct TapCase {
  const char* name;
  std::string key;
  std::vector<std::string> want;
};

// Uses WithParamInterface because Keyboard already derives from ::testing::Test; TestWithParam
// would bring in a second Test base.
class KeyTapTest : public Keyboard, public ::testing::WithParamInterface<TapCase> {};

// Each row gets a fresh fixture, so no log entry or queued task carries over from another row.
TEST_P(KeyTapTest, ProducesTheEventsInOrder) {
  controller.KeyTap(GetParam().key);
  EXPECT_EQ(Finish(), GetParam().want);
}

// A single character is typed as Unicode, volume and track keys go out as legacy events, and other
// names are pressed by key code. An unknown name or a blank still taps code 0, while
// "audio_rewind" sends nothing and skips even the closing pause. The emoji U+1F600 becomes two
// UTF-16 units: less 0x10000 it is 0xF600, whose upper bits 0x3D give D83D and whose low ten bits
// 0x200 give DE00.
INSTANTIATE_TEST_SUITE_P(
    Cases, KeyTapTest,
    ::testing::Values(
        TapCase{"CapitalTyped", "A", {"unicode 0041", "sleep 10ms", "returned"}},
        TapCase{"SmallTyped", "a", {"unicode 0061", "sleep 10ms", "returned"}},
        TapCase{"DigitTyped", "1", {"unicode 0031", "sleep 10ms", "returned"}},
        TapCase{"EnterWithBlanks", "  enter ", Tap(13)},
        TapCase{"EnterAnyCase", "EnTeR", Tap(13)},
        TapCase{"ArrowLeftExtended", "arrowleft", Tap(37, true)},
        TapCase{"F5", "f5", Tap(116)},
        TapCase{"F5Upper", "F5", Tap(116)},
        TapCase{"Space", "space", Tap(32)},
        TapCase{"DeleteIsExtended", "delete", Tap(46, true)},
        TapCase{"VolumeUpThenTheSettlePause", "VOLUME_up", {"legacy 175 down", "legacy 175 up", "sleep 10ms", "returned"}},
        TapCase{"Prev", "prev", {"legacy 177 down", "legacy 177 up", "sleep 10ms", "returned"}},
        TapCase{"BrightnessStartsInTheBackgroundThenPauses", "BrightnessUp", {"sleep 10ms", "returned", "brightness 10"}},
        TapCase{"BrightnessDown", "brightness_down", {"sleep 10ms", "returned", "brightness -10"}},
        TapCase{"UpperNonAsciiTypedLower", "\u00C9", {"unicode 00E9", "sleep 10ms", "returned"}},
        TapCase{"LowerNonAsciiUnchanged", "\u00E9", {"unicode 00E9", "sleep 10ms", "returned"}},
        TapCase{"Euro", "\u20AC", {"unicode 20AC", "sleep 10ms", "returned"}},
        TapCase{"EmojiAsSurrogatePair", "\U0001F600", {"unicode D83D DE00", "sleep 10ms", "returned"}},
        TapCase{"UnknownNameIsCodeZero", "hello", Tap(0)},
        TapCase{"NoKeyNamePressesNothing", "audio_rewind", {"returned"}},
        TapCase{"BlankIsCodeZero", "   ", Tap(0)},
        TapCase{"ModifierAsKey", "rctrl", Tap(163, true)}),
    [](const auto& info) { return std::string(info.param.name); });

// Also serves the second layout suite below. The modifiers are listed as a caller would pass them,
// in any order and spelling.
struct ShortcutCase {
  const char* name;
  std::vector<std::string> mods;
  std::string key;
  std::vector<std::string> want;
};

class ShortcutTest : public Keyboard, public ::testing::WithParamInterface<ShortcutCase> {};

// The layout must be set before the call, since the character is looked up while the shortcut
// runs.
TEST_P(ShortcutTest, ProducesTheEventsInOrder) {
  // The values have VkKeyScan's form: key code in the low byte, modifier state in the high byte.
  // 0x0137 is key 0x37, or 55, with bit 1 for Shift, so Ctrl+/ presses 17, 16 and 55.
  sink.layoutOverrides = {{'/', 0x0137},  // the layout types '/' as Shift+7
                          {';', -1}};     // and has no key for ';'
  controller.Shortcut(GetParam().mods, GetParam().key);
  EXPECT_EQ(Finish(), GetParam().want);
}

// Modifiers go down in the order Windows key, Alt, Ctrl, Shift, whatever order the caller gave,
// and come up in that same order with the key last. An unknown modifier is ignored but the key is
// still pressed by code, so "win" with "d" taps 68. A blank modifier is dropped, which turns the
// call into a plain tap that types "x" as Unicode. An upper-case letter adds Shift, yet "+"
// presses 187 without it.
INSTANTIATE_TEST_SUITE_P(
    Cases, ShortcutTest,
    ::testing::Values(
        ShortcutCase{"ControlC", {"CONTROL"}, "c",
                     {Down(17), "yield", Down(67), "sleep 3ms", Up(17), "yield", Up(67), "sleep 10ms", "returned"}},
        ShortcutCase{"UpperCaseAddsShift", {"ctrl"}, "C",
                     {Down(17), "yield", Down(16), "yield", Down(67), "sleep 3ms", Up(17), "yield", Up(16), "yield",
                      Up(67), "sleep 10ms", "returned"}},
        ShortcutCase{"FixedPressOrder", {"shift", "ctrl", "alt", "meta"}, "t",
                     {DownX(91), "yield", Down(18), "yield", Down(17), "yield", Down(16), "yield", Down(84),
                      "sleep 3ms", UpX(91), "yield", Up(18), "yield", Up(17), "yield", Up(16), "yield", Up(84),
                      "sleep 10ms", "returned"}},
        ShortcutCase{"MetaIsWindowsKey", {"meta"}, "d",
                     {DownX(91), "yield", Down(68), "sleep 3ms", UpX(91), "yield", Up(68), "sleep 10ms", "returned"}},
        ShortcutCase{"UnknownModifierIgnoredKeyTapped", {"win"}, "d", Tap(68)},
        ShortcutCase{"NoneModifier", {"none"}, "x", Tap(88)},
        ShortcutCase{"ShiftedSymbolWithoutShift", {"ctrl"}, "+",
                     {Down(17), "yield", Down(187), "sleep 3ms", Up(17), "yield", Up(187), "sleep 10ms", "returned"}},
        ShortcutCase{"MediaNameThroughTheTable", {"ctrl"}, "mute",
                     {Down(17), "yield", DownX(173), "sleep 3ms", Up(17), "yield", UpX(173), "sleep 10ms",
                      "returned"}},
        ShortcutCase{"BrightnessWithModifierDoesNothing", {"ctrl"}, "brightnessup", {"returned"}},
        ShortcutCase{"BlankModifierIsAKeyTap", {" "}, "x", {"unicode 0078", "sleep 10ms", "returned"}},
        ShortcutCase{"NoModifiersKeepsMediaKeys", {}, "volume_down", {"legacy 174 down", "legacy 174 up", "sleep 10ms", "returned"}},
        ShortcutCase{"AccentedLetterIsCodeZero", {"cmd"}, "\u00E9",
                     {DownX(91), "yield", Down(0), "sleep 3ms", UpX(91), "yield", Up(0), "sleep 10ms", "returned"}},
        ShortcutCase{"EmojiIsCodeZero", {"alt"}, "\U0001F600",
                     {Down(18), "yield", Down(0), "sleep 3ms", Up(18), "yield", Up(0), "sleep 10ms", "returned"}},
        ShortcutCase{"LayoutShiftStateIsPressed", {"ctrl"}, "/",
                     {Down(17), "yield", Down(16), "yield", Down(55), "sleep 3ms", Up(17), "yield", Up(16), "yield",
                      Up(55), "sleep 10ms", "returned"}},
        ShortcutCase{"LayoutWithoutTheKeyTakesTheUsOne", {"ctrl"}, ";",
                     {Down(17), "yield", Down(186), "sleep 3ms", Up(17), "yield", Up(186), "sleep 10ms", "returned"}}),
    [](const auto& info) { return std::string(info.param.name); });

// A layout that types no Latin letter or digit (VkKeyScan gives -1 for them, as with a
// Cyrillic or Greek one), types '\\' with AltGr (Ctrl+Alt in VkKeyScan's state, as German
// does) and has no key for '['.
class OtherLayoutTest : public Keyboard, public ::testing::WithParamInterface<ShortcutCase> {};

TEST_P(OtherLayoutTest, ProducesTheEventsInOrder) {
  // With -1 for letters and digits the lookup has nothing to offer, so the key codes expected
  // below must come from the characters themselves: 67 for "c", 49 for "1".
  for (char c = 'a'; c <= 'z'; ++c) sink.layoutOverrides[c] = -1;
  for (char c = '0'; c <= '9'; ++c) sink.layoutOverrides[c] = -1;
  // Low byte 0xDB is key 219; high byte 6 is Ctrl (2) plus Alt (4). The cases expect that pair as
  // one right Alt, code 165, and not as 17 and 18.
  sink.layoutOverrides['\\'] = 0x06DB;
  sink.layoutOverrides['['] = -1;
  controller.Shortcut(GetParam().mods, GetParam().key);
  EXPECT_EQ(Finish(), GetParam().want);
}

// The AltGr press is added to the modifiers the caller asked for and does not replace them: with
// "alt", both 18 and 165 go down, in that order, before the key.
INSTANTIATE_TEST_SUITE_P(
    Cases, OtherLayoutTest,
    ::testing::Values(
        ShortcutCase{"LettersAreTheirOwnKeys", {"ctrl"}, "c",
                     {Down(17), "yield", Down(67), "sleep 3ms", Up(17), "yield", Up(67), "sleep 10ms", "returned"}},
        ShortcutCase{"UpperCaseLetter", {"ctrl"}, "V",
                     {Down(17), "yield", Down(16), "yield", Down(86), "sleep 3ms", Up(17), "yield", Up(16), "yield",
                      Up(86), "sleep 10ms", "returned"}},
        ShortcutCase{"DigitsAreTheirOwnKeys", {"alt"}, "1",
                     {Down(18), "yield", Down(49), "sleep 3ms", Up(18), "yield", Up(49), "sleep 10ms", "returned"}},
        ShortcutCase{"AltGrIsRightAlt", {"ctrl"}, "\\",
                     {Down(17), "yield", DownX(165), "yield", Down(219), "sleep 3ms", Up(17), "yield", UpX(165),
                      "yield", Up(219), "sleep 10ms", "returned"}},
        ShortcutCase{"AltGrBesideAlt", {"alt"}, "\\",
                     {Down(18), "yield", DownX(165), "yield", Down(219), "sleep 3ms", Up(18), "yield", UpX(165),
                      "yield", Up(219), "sleep 10ms", "returned"}},
        ShortcutCase{"NoKeyOnTheLayoutTakesTheUsOne", {"ctrl"}, "[",
                     {Down(17), "yield", Down(219), "sleep 3ms", Up(17), "yield", Up(219), "sleep 10ms", "returned"}}),
    [](const auto& info) { return std::string(info.param.name); });

// Works one level below the controller to see the error itself. The name is rejected before any
// modifier is pressed; otherwise Ctrl would show up in the log.
TEST_F(Keyboard, NoKeyNameReportsItsErrorAndPressesNothing) {
  Desktop d{sink, clock};
  EXPECT_EQ(TapNamedKey(d, "num_clear", {"ctrl"}).Text(), "Invalid key flag specified.");
  EXPECT_THAT(events.Take(), IsEmpty());
}

}  // namespace
}  // namespace orvane::input
