#pragma once

// SHA-256 and hexadecimal text, shared by every package that fingerprints or verifies bytes.

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace talvor::base {

using Sha256Digest = std::array<std::uint8_t, 32>;

Sha256Digest Sha256(std::string_view bytes);

// Lower-case hexadecimal of the SHA-256 of `bytes` (64 digits).
std::string Sha256Hex(std::string_view bytes);

// Incremental SHA-256 for streams (downloads, files).
class Sha256Hasher {
 public:
  Sha256Hasher();
  ~Sha256Hasher();
  Sha256Hasher(const Sha256Hasher&) = delete;
  Sha256Hasher& operator=(const Sha256Hasher&) = delete;

  void Update(std::string_view bytes);
  Sha256Digest Final();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// Lower-case hexadecimal.
std::string HexEncode(std::string_view bytes);
inline std::string HexEncode(const Sha256Digest& d) {
  return HexEncode(std::string_view(reinterpret_cast<const char*>(d.data()), d.size()));
}
// Upper- or lower-case digits; false on an odd length or another character.
bool HexDecode(std::string_view text, std::string& out);

}  // namespace talvor::base
