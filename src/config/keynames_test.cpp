#include "config/keynames.h"

#include <string>

#include <gtest/gtest.h>

namespace talvor::config {
namespace {

// Every key name with the kVK constant it stands for, listed by code so that a slip in the
// name-ordered table shows up here.
TEST(LookupKey, EveryNameHasItsVirtualKeyCode) {
  struct Case {
    const char* name;
    int code;
  } cases[] = {
      {"a", 0x00}, {"s", 0x01}, {"d", 0x02}, {"f", 0x03}, {"h", 0x04}, {"g", 0x05},
      {"z", 0x06}, {"x", 0x07}, {"c", 0x08}, {"v", 0x09}, {"b", 0x0B}, {"q", 0x0C},
      {"w", 0x0D}, {"e", 0x0E}, {"r", 0x0F}, {"y", 0x10}, {"t", 0x11}, {"1", 0x12},
      {"2", 0x13}, {"3", 0x14}, {"4", 0x15}, {"6", 0x16}, {"5", 0x17}, {"=", 0x18},
      {"equal", 0x18}, {"9", 0x19}, {"7", 0x1A}, {"-", 0x1B}, {"minus", 0x1B}, {"8", 0x1C},
      {"0", 0x1D}, {"]", 0x1E}, {"right_bracket", 0x1E}, {"o", 0x1F}, {"u", 0x20},
      {"[", 0x21}, {"left_bracket", 0x21}, {"i", 0x22}, {"p", 0x23}, {"return", 0x24},
      {"enter", 0x24}, {"l", 0x25}, {"j", 0x26}, {"'", 0x27}, {"quote", 0x27}, {"k", 0x28},
      {";", 0x29}, {"semicolon", 0x29}, {"\\", 0x2A}, {"backslash", 0x2A}, {",", 0x2B},
      {"comma", 0x2B}, {"/", 0x2C}, {"slash", 0x2C}, {"n", 0x2D}, {"m", 0x2E}, {".", 0x2F},
      {"period", 0x2F}, {"tab", 0x30}, {"space", 0x31}, {"`", 0x32}, {"backtick", 0x32},
      {"grave", 0x32}, {"delete", 0x33}, {"backspace", 0x33}, {"esc", 0x35},
      {"escape", 0x35}, {"f17", 0x40}, {"f18", 0x4F}, {"f19", 0x50}, {"f20", 0x5A},
      {"f5", 0x60}, {"f6", 0x61}, {"f7", 0x62}, {"f3", 0x63}, {"f8", 0x64}, {"f9", 0x65},
      {"f11", 0x67}, {"f13", 0x69}, {"f16", 0x6A}, {"f14", 0x6B}, {"f10", 0x6D},
      {"f12", 0x6F}, {"f15", 0x71}, {"insert", 0x72}, {"help", 0x72}, {"home", 0x73},
      {"page_up", 0x74}, {"pageup", 0x74}, {"forward_delete", 0x75}, {"f4", 0x76},
      {"end", 0x77}, {"f2", 0x78}, {"page_down", 0x79}, {"pagedown", 0x79}, {"f1", 0x7A},
      {"left", 0x7B}, {"right", 0x7C}, {"down", 0x7D}, {"up", 0x7E},
  };
  EXPECT_EQ(std::size(cases), 100u);
  for (const auto& c : cases) {
    auto code = LookupKey(c.name);
    ASSERT_TRUE(code.has_value()) << c.name;
    EXPECT_EQ(*code, c.code) << c.name;
  }
}

TEST(LookupKey, RefusesNamesOutsideTheTable) {
  for (const char* name : {"", "+", "A", "Space", "f0", "f21", "kp_enter", "keypad_enter", "fn",
                           "option", "alt", "ins", "pgup", "page-up", "del", "10", "aa"}) {
    EXPECT_FALSE(LookupKey(name).has_value()) << name;
  }
}

TEST(LookupModifier, CarbonMasksWithoutAliases) {
  EXPECT_EQ(LookupModifier("cmd"), 0x0100u);
  EXPECT_EQ(LookupModifier("shift"), 0x0200u);
  EXPECT_EQ(LookupModifier("option"), 0x0800u);
  EXPECT_EQ(LookupModifier("ctrl"), 0x1000u);
  for (const char* name : {"alt", "control", "command", "fn", "opt", "Cmd", ""}) {
    EXPECT_FALSE(LookupModifier(name).has_value()) << name;
  }
}

TEST(IsBareModifier, TheFiveHoldableModifiers) {
  for (const char* name : {"option", "shift", "ctrl", "cmd", "fn"}) EXPECT_TRUE(IsBareModifier(name));
  for (const char* name : {"alt", "control", "FN", "space", ""}) EXPECT_FALSE(IsBareModifier(name));
}

}  // namespace
}  // namespace talvor::config
