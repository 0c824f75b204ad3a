#include "config/keynames.h"

#include <algorithm>
#include <array>

namespace talvor::config {
namespace {

struct Named {
  std::string_view name;
  std::uint8_t code;
};

// Sorted at compile time so lookups are a binary search and nothing is built at start-up.
constexpr auto Sorted(std::array<Named, 100> keys) {
  std::sort(keys.begin(), keys.end(), [](const Named& a, const Named& b) { return a.name < b.name; });
  return keys;
}

constexpr std::array<Named, 100> kKeys = Sorted({{
    {"space", 0x31},
    {"`", 0x32}, {"backtick", 0x32}, {"grave", 0x32},
    {"-", 0x1B}, {"minus", 0x1B},
    {"=", 0x18}, {"equal", 0x18},
    {"[", 0x21}, {"left_bracket", 0x21},
    {"]", 0x1E}, {"right_bracket", 0x1E},
    {"\\", 0x2A}, {"backslash", 0x2A},
    {";", 0x29}, {"semicolon", 0x29},
    {"'", 0x27}, {"quote", 0x27},
    {",", 0x2B}, {"comma", 0x2B},
    {".", 0x2F}, {"period", 0x2F},
    {"/", 0x2C}, {"slash", 0x2C},
    {"esc", 0x35}, {"escape", 0x35},
    {"return", 0x24}, {"enter", 0x24},  // the main Return key, not the keypad's Enter
    {"delete", 0x33}, {"backspace", 0x33},
    {"forward_delete", 0x75},
    {"tab", 0x30},
    {"left", 0x7B}, {"right", 0x7C}, {"down", 0x7D}, {"up", 0x7E},
    {"home", 0x73}, {"end", 0x77},
    {"page_up", 0x74}, {"pageup", 0x74},
    {"page_down", 0x79}, {"pagedown", 0x79},
    {"insert", 0x72}, {"help", 0x72},  // Help sits where Insert is on other keyboards
    {"a", 0x00}, {"s", 0x01}, {"d", 0x02}, {"f", 0x03}, {"h", 0x04}, {"g", 0x05},
    {"z", 0x06}, {"x", 0x07}, {"c", 0x08}, {"v", 0x09}, {"b", 0x0B}, {"q", 0x0C},
    {"w", 0x0D}, {"e", 0x0E}, {"r", 0x0F}, {"y", 0x10}, {"t", 0x11}, {"o", 0x1F},
    {"u", 0x20}, {"i", 0x22}, {"p", 0x23}, {"l", 0x25}, {"j", 0x26}, {"k", 0x28},
    {"n", 0x2D}, {"m", 0x2E},
    {"1", 0x12}, {"2", 0x13}, {"3", 0x14}, {"4", 0x15}, {"6", 0x16}, {"5", 0x17},
    {"9", 0x19}, {"7", 0x1A}, {"8", 0x1C}, {"0", 0x1D},
    {"f1", 0x7A}, {"f2", 0x78}, {"f3", 0x63}, {"f4", 0x76}, {"f5", 0x60},
    {"f6", 0x61}, {"f7", 0x62}, {"f8", 0x64}, {"f9", 0x65}, {"f10", 0x6D},
    {"f11", 0x67}, {"f12", 0x6F}, {"f13", 0x69}, {"f14", 0x6B}, {"f15", 0x71},
    {"f16", 0x6A}, {"f17", 0x40}, {"f18", 0x4F}, {"f19", 0x50}, {"f20", 0x5A},
}});

constexpr bool NamesUnique() {
  for (std::size_t i = 1; i < kKeys.size(); ++i) {
    if (kKeys[i - 1].name == kKeys[i].name) return false;
  }
  return true;
}
static_assert(NamesUnique(), "a key name is listed twice");

struct Modifier {
  std::string_view name;
  std::uint32_t mask;
};

constexpr std::array<Modifier, 4> kModifiers = {{
    {"cmd", kCmdKey},
    {"shift", kShiftKey},
    {"option", kOptionKey},
    {"ctrl", kControlKey},
}};

constexpr std::array<std::string_view, 5> kBareModifiers = {"option", "shift", "ctrl", "cmd", "fn"};

}  // namespace

std::optional<std::uint32_t> LookupModifier(std::string_view name) {
  for (const Modifier& m : kModifiers) {
    if (m.name == name) return m.mask;
  }
  return std::nullopt;
}

std::optional<std::uint8_t> LookupKey(std::string_view name) {
  auto it = std::lower_bound(kKeys.begin(), kKeys.end(), name,
                             [](const Named& k, std::string_view n) { return k.name < n; });
  if (it == kKeys.end() || it->name != name) return std::nullopt;
  return it->code;
}

bool IsBareModifier(std::string_view name) {
  return std::find(kBareModifiers.begin(), kBareModifiers.end(), name) != kBareModifiers.end();
}

}  // namespace talvor::config
