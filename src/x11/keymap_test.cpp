/*
 * Checks KeyTranslator against a hand-built KeyboardMap with no X connection, by feeding scripted
 * presses and releases and comparing the emitted tap events. It then checks MacKeyCode and
 * KeysymOfMacKey against the configuration's codes in both directions, and the two flag
 * conversions. Each translator case starts from a fresh translator with no flags and ends with
 * Flush, so a held-back final release is counted.
 */
#include <gtest/gtest.h>  // before the X headers, whose macros clash with its names

#include "x11/keymap.h"

#include <X11/keysym.h>

#include "hotkey/flags.h"

namespace talvor::x11 {
namespace {

using hotkey::TapEvent;
using hotkey::TapEventKind;

// Keycodes are arbitrary indices into the map. kUnnamed is left at its default, so it has no code
// and is not a modifier.
constexpr uint8_t kShiftL = 50, kShiftR = 62, kAltL = 64, kKeyA = 38, kKeyK = 45, kUnnamed = 200;

// Both Shift keys hold the same flag, which the left-right case relies on; the modifier codes
// equal kModifierKeys' entries for the matching keysyms.
KeyboardMap TestMap() {
  KeyboardMap map;
  map.keys[kShiftL] = {0x38, true, hotkey::kFlagShift};
  map.keys[kShiftR] = {0x3C, true, hotkey::kFlagShift};
  map.keys[kAltL] = {0x3A, true, hotkey::kFlagOption};
  map.keys[kKeyA] = {0x00, false, 0};
  map.keys[kKeyK] = {0x28, false, 0};
  return map;
}

struct Step {
  bool press;
  uint8_t keycode;
  uint32_t time;
};

struct TranslateCase {
  const char* name;
  std::vector<Step> steps;
  std::vector<TapEvent> want;
};

// Equality over kind, key code and flags, used as the predicate for std::equal below.
bool Same(const TapEvent& a, const TapEvent& b) {
  return a.kind == b.kind && a.key_code == b.key_code && a.flags == b.flags;
}

// Renders each event as kind/code/flags, with the kind as its integer value, for failure messages.
std::string Show(const std::vector<TapEvent>& events) {
  std::string out;
  for (const TapEvent& e : events) {
    out += std::to_string(static_cast<int>(e.kind)) + "/" + std::to_string(e.key_code) + "/" +
           std::to_string(e.flags) + " ";
  }
  return out;
}

TEST(KeyTranslator, TurnsRawKeysIntoTapEvents) {
  const uint64_t kShift = hotkey::kFlagShift, kOpt = hotkey::kFlagOption;
  // In the auto-repeat case, the release at 500 is held and the press at 500 matches it, giving
  // the second key-down. The pair at 530 gives the third. Flush then delivers the release at 700
  // as the key-up.
  const TranslateCase cases[] = {
      {"a bare modifier is a flags change, never a key-down",
       {{true, kAltL, 1}, {false, kAltL, 300}},
       {{TapEventKind::kFlagsChanged, 0x3A, kOpt}, {TapEventKind::kFlagsChanged, 0x3A, 0}}},
      {"a letter carries the held modifier",
       {{true, kShiftL, 1}, {true, kKeyA, 2}, {false, kKeyA, 3}, {false, kShiftL, 4}},
       {{TapEventKind::kFlagsChanged, 0x38, kShift},
        {TapEventKind::kKeyDown, 0x00, kShift},
        {TapEventKind::kKeyUp, 0x00, kShift},
        {TapEventKind::kFlagsChanged, 0x38, 0}}},
      {"auto-repeat's release and press at one time fold into a repeated key-down",
       {{true, kKeyK, 1}, {false, kKeyK, 500}, {true, kKeyK, 500}, {false, kKeyK, 530}, {true, kKeyK, 530},
        {false, kKeyK, 700}},
       {{TapEventKind::kKeyDown, 0x28, 0},
        {TapEventKind::kKeyDown, 0x28, 0},
        {TapEventKind::kKeyDown, 0x28, 0},
        {TapEventKind::kKeyUp, 0x28, 0}}},
      {"a release and a later press are two strokes",
       {{true, kKeyK, 1}, {false, kKeyK, 10}, {true, kKeyK, 20}, {false, kKeyK, 30}},
       {{TapEventKind::kKeyDown, 0x28, 0},
        {TapEventKind::kKeyUp, 0x28, 0},
        {TapEventKind::kKeyDown, 0x28, 0},
        {TapEventKind::kKeyUp, 0x28, 0}}},
      {"a held-back release is delivered before another key",
       {{true, kKeyK, 1}, {false, kKeyK, 10}, {true, kKeyA, 10}},
       {{TapEventKind::kKeyDown, 0x28, 0}, {TapEventKind::kKeyUp, 0x28, 0}, {TapEventKind::kKeyDown, 0x00, 0}}},
      {"the flag stays while the other shift key is down",
       {{true, kShiftL, 1}, {true, kShiftR, 2}, {false, kShiftL, 3}, {false, kShiftR, 4}},
       {{TapEventKind::kFlagsChanged, 0x38, kShift},
        {TapEventKind::kFlagsChanged, 0x3C, kShift},
        {TapEventKind::kFlagsChanged, 0x38, kShift},
        {TapEventKind::kFlagsChanged, 0x3C, 0}}},
      {"a modifier's own repeat changes nothing",
       {{true, kAltL, 1}, {true, kAltL, 600}, {true, kAltL, 630}},
       {{TapEventKind::kFlagsChanged, 0x3A, kOpt}}},
      {"keys without a name and stray releases are not reported",
       {{true, kUnnamed, 1}, {false, kUnnamed, 2}, {false, kKeyA, 3}},
       {}},
  };
  for (const TranslateCase& c : cases) {
    KeyTranslator t(TestMap(), 0);
    std::vector<TapEvent> got;
    for (const Step& s : c.steps) t.Feed({s.press, s.keycode, s.time}, got);
    t.Flush(got);
    // Sizes are compared first because three-iterator std::equal reads c.want only as far as got
    // reaches.
    bool same = got.size() == c.want.size() && std::equal(got.begin(), got.end(), c.want.begin(), Same);
    EXPECT_TRUE(same) << c.name << "\n got: " << Show(got) << "\nwant: " << Show(c.want);
  }
}

// The initial flags must reach a key-down even before any modifier event arrives.
TEST(KeyTranslator, StartsFromTheCurrentFlags) {
  KeyTranslator t(TestMap(), hotkey::kFlagShift);
  std::vector<TapEvent> got;
  t.Feed({true, kKeyA, 1}, got);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].flags, hotkey::kFlagShift);
}

// Needs the configuration's key table and X's keysym names. Each case is checked both ways, so
// each code must map back to exactly that keysym as the first match in KeysymOfMacKey's search
// order.
TEST(Keymap, KeysymsMeetTheConfigurationsCodes) {
  struct Case {
    KeySym sym;
    uint16_t code;
  };
  const Case cases[] = {
      {XK_a, 0x00},      {XK_v, 0x09},     {XK_k, 0x28},        {XK_0, 0x1D},      {XK_space, 0x31},
      {XK_Return, 0x24}, {XK_Escape, 0x35}, {XK_BackSpace, 0x33}, {XK_Delete, 0x75}, {XK_Prior, 0x74},
      {XK_Next, 0x79},   {XK_grave, 0x32}, {XK_bracketleft, 0x21}, {XK_apostrophe, 0x27},
      {XK_F1, 0x7A},     {XK_F20, 0x5A},   {XK_comma, 0x2B},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(MacKeyCode(c.sym), c.code) << XKeysymToString(c.sym);
    EXPECT_EQ(KeysymOfMacKey(c.code), c.sym) << XKeysymToString(c.sym);
  }
  // Modifier keysyms are resolved from the fixed table, not through the configuration.
  EXPECT_EQ(MacKeyCode(XK_Alt_L), 0x3A);
  EXPECT_EQ(MacKeyCode(XK_Super_L), 0x37);
  // Keypad keysyms fall outside the renamed list and the letter, digit and F-key ranges.
  EXPECT_FALSE(MacKeyCode(XK_KP_1).has_value());
  // Expects no searched keysym to have code 0xFF.
  EXPECT_EQ(KeysymOfMacKey(0xFF), static_cast<KeySym>(NoSymbol));
}

TEST(Keymap, StateAndFlagsConvertBothWays) {
  // Lock and Mod2 bits must not leak into the flags.
  EXPECT_EQ(FlagsOfState(ShiftMask | ControlMask | Mod1Mask | Mod4Mask | LockMask | Mod2Mask),
            hotkey::kFlagShift | hotkey::kFlagCtrl | hotkey::kFlagOption | hotkey::kFlagCmd);
  // kFlagFn has no X mask, so it is dropped.
  EXPECT_EQ(StateOfFlags(hotkey::kFlagCmd | hotkey::kFlagShift | hotkey::kFlagFn), Mod4Mask | ShiftMask);
}

}  // namespace
}  // namespace talvor::x11
