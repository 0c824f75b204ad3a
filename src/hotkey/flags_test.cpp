/*
 * Table tests for the modifier conversions: each accepted name or Carbon bit must give its event
 * flag, every other input must fail with the exact message, and the activity checks must ignore
 * bits outside the five modifiers.
 */
#include "hotkey/flags.h"

#include <gtest/gtest.h>

namespace talvor::hotkey {
namespace {

TEST(ModifierFlagMaskTest, FiveNamesAndNothingElse) {
  struct Case {
    const char* name;
    uint64_t bit;  // 0: refused
  };
  // The refused names are other spellings, a wrong case, the empty string and a leading space,
  // none of which the exact comparison accepts.
  const Case cases[] = {
      {"shift", 0x20000}, {"ctrl", 0x40000}, {"option", 0x80000}, {"cmd", 0x100000},
      {"fn", 0x800000},   {"alt", 0},        {"Option", 0},       {"command", 0},
      {"", 0},            {" fn", 0},
  };
  for (const Case& c : cases) {
    auto got = ModifierFlagMask(c.name);
    if (c.bit != 0) {
      ASSERT_TRUE(got.ok()) << c.name;
      EXPECT_EQ(*got, c.bit) << c.name;
    } else {
      ASSERT_FALSE(got.ok()) << c.name;
      EXPECT_EQ(got.error().message(),
                std::string("unsupported modifier hotkey \"") + c.name + "\"");
    }
  }
  // The quoted name escapes control characters, so a tab shows as backslash and t inside the
  // quotes.
  EXPECT_EQ(ModifierFlagMask("a\tb").error().message(), "unsupported modifier hotkey \"a\\tb\"");
}

TEST(ComboModifierFlagsTest, CarbonBitsBecomeEventFlags) {
  struct Case {
    std::vector<uint32_t> mods;
    uint64_t flags;
    const char* error;  // null: success
  };
  // Each entry must be exactly one known bit: 0x300 holds cmd and shift together and still fails,
  // while the four known bits joined give 0x1E0000.
  const Case cases[] = {
      {{}, 0, nullptr},
      {{0x100}, 0x100000, nullptr},
      {{0x200}, 0x20000, nullptr},
      {{0x800}, 0x80000, nullptr},
      {{0x1000}, 0x40000, nullptr},
      {{0x100, 0x200, 0x800, 0x1000}, 0x1E0000, nullptr},
      {{0x200, 0x200}, 0x20000, nullptr},
      {{0x100, 0x200, 0x800, 0x1000, 0x400}, 0, "unsupported combo modifier 1024"},
      {{0x400}, 0, "unsupported combo modifier 1024"},
      {{0x300}, 0, "unsupported combo modifier 768"},
      {{0}, 0, "unsupported combo modifier 0"},
  };
  for (const Case& c : cases) {
    auto got = ComboModifierFlags(c.mods);
    if (c.error == nullptr) {
      // The streamed message is only evaluated when the assertion fails.
      ASSERT_TRUE(got.ok()) << got.error().message();
      EXPECT_EQ(*got, c.flags);
    } else {
      ASSERT_FALSE(got.ok());
      EXPECT_EQ(got.error().message(), c.error);
    }
  }
}

TEST(ModifierActivityTest, BoundBitAgainstTheOthers) {
  EXPECT_TRUE(ModifierMaskActive(kFlagOption | kFlagShift, kFlagOption));
  EXPECT_FALSE(ModifierMaskActive(kFlagShift, kFlagOption));
  // Shift lies outside the bound option bit but inside the five, so it counts as another modifier.
  EXPECT_TRUE(OtherModifiersActive(kFlagOption | kFlagShift, kFlagOption));
  EXPECT_FALSE(OtherModifiersActive(kFlagOption, kFlagOption));
  // Bits outside the five (caps lock 0x10000, device bits) never block.
  EXPECT_FALSE(OtherModifiersActive(kFlagFn | 0x10000 | 0x100, kFlagFn));
  EXPECT_TRUE(OtherModifiersActive(kFlagFn | kFlagCmd, kFlagFn));
}

}  // namespace
}  // namespace talvor::hotkey
