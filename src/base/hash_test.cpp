/*
 * Checks SHA-256 against fixed digests and that split Update calls give the one-shot result. Also
 * checks that hex decoding round-trips through encoding.
 */
#include "base/hash.h"

#include <gtest/gtest.h>

namespace talvor::base {
namespace {

TEST(Hash, Sha256KnownVectorsAndStreaming) {
  EXPECT_EQ(Sha256Hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(Sha256Hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  Sha256Hasher h;
  h.Update("a");
  h.Update("bc");
  EXPECT_EQ(HexEncode(h.Final()), Sha256Hex("abc"));
}

TEST(Hash, HexRoundTripAndRefusals) {
  std::string out;
  // Mixed-case digits are accepted, and encoding turns them lower-case.
  ASSERT_TRUE(HexDecode("00fFa1", out));
  EXPECT_EQ(out, std::string("\x00\xff\xa1", 3));
  EXPECT_EQ(HexEncode(out), "00ffa1");
  // An odd length and non-hex characters are both refused.
  EXPECT_FALSE(HexDecode("abc", out));
  EXPECT_FALSE(HexDecode("zz", out));
}

}  // namespace
}  // namespace talvor::base
