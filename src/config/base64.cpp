/*
 * Encodes and decodes standard Base64 using a 64-character alphabet and a 256-entry reverse table
 * built at compile time. Encoding packs each three bytes into 24 bits and emits four 6-bit digits,
 * padding a short last group with '='. Decoding drops CR and LF, requires a multiple of four
 * characters, and accepts '=' only at the end of the final group.
 */
#include "config/base64.h"

#include <array>

namespace talvor::config {
namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

constexpr std::array<int, 256> MakeDecodeTable() {
  std::array<int, 256> t{};
  // -1 marks every byte outside the alphabet, '=' included.
  for (int& v : t) v = -1;
  for (int i = 0; i < 64; ++i) t[static_cast<unsigned char>(kAlphabet[i])] = i;
  return t;
}
constexpr std::array<int, 256> kDecode = MakeDecodeTable();

}  // namespace

std::string Base64Encode(std::string_view bytes) {
  std::string out;
  // Output is always a whole number of 4-character groups; for example, 4 bytes reserve (6/3)*4 =
  // 8.
  out.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t i = 0;
  auto at = [&](std::size_t k) { return static_cast<unsigned char>(bytes[k]); };
  for (; i + 3 <= bytes.size(); i += 3) {
    unsigned v = at(i) << 16 | at(i + 1) << 8 | at(i + 2);
    out.push_back(kAlphabet[v >> 18 & 63]);
    out.push_back(kAlphabet[v >> 12 & 63]);
    out.push_back(kAlphabet[v >> 6 & 63]);
    out.push_back(kAlphabet[v & 63]);
  }
  std::size_t rest = bytes.size() - i;
  if (rest > 0) {
    // One leftover byte 0x4D gives v = 0x4D0000, so the digits are 19 and 16, then two '=':
    // "TQ==".
    unsigned v = at(i) << 16 | (rest == 2 ? at(i + 1) << 8 : 0);
    out.push_back(kAlphabet[v >> 18 & 63]);
    out.push_back(kAlphabet[v >> 12 & 63]);
    out.push_back(rest == 2 ? kAlphabet[v >> 6 & 63] : '=');
    out.push_back('=');
  }
  return out;
}

std::optional<std::string> Base64Decode(std::string_view text) {
  std::string clean;
  clean.reserve(text.size());
  for (char c : text) {
    if (c != '\r' && c != '\n') clean.push_back(c);
  }
  if (clean.size() % 4 != 0) return std::nullopt;
  std::string out;
  out.reserve(clean.size() / 4 * 3);
  for (std::size_t i = 0; i < clean.size(); i += 4) {
    bool last = i + 4 == clean.size();
    int pad = 0;
    // Padding is recognized only in the last group. A '=' anywhere else reaches kDecode as -1 and
    // fails the decode.
    if (last && clean[i + 3] == '=') pad = clean[i + 2] == '=' ? 2 : 1;
    unsigned v = 0;
    for (int k = 0; k < 4; ++k) {
      // Padded positions count as zero bits. "TQ==" has pad 2 and gives v = 19<<18 | 16<<12 =
      // 0x4D0000, which yields one byte, 0x4D.
      int d = k >= 4 - pad ? 0 : kDecode[static_cast<unsigned char>(clean[i + k])];
      if (d < 0) return std::nullopt;
      v = v << 6 | static_cast<unsigned>(d);
    }
    out.push_back(static_cast<char>(v >> 16 & 0xff));
    // Pad 2 yields one byte, pad 1 yields two, and no pad yields three.
    if (pad < 2) out.push_back(static_cast<char>(v >> 8 & 0xff));
    if (pad < 1) out.push_back(static_cast<char>(v & 0xff));
  }
  return out;
}

}  // namespace talvor::config
