/*
 * Tests the error and result types. A default Error is nil, and Wrap and Errorf prefix messages
 * with "context: " while keeping the wrapped error reachable to Is and As. Join merges several
 * errors. The Result tests chain Half and Quarter through TALVOR_ASSIGN_OR_RETURN so an error
 * leaves early, and they check that a Result built from a nil Error still reads as failed.
 */
#include "base/error.h"

#include <gtest/gtest.h>

#include "base/result.h"

namespace talvor::base {
namespace {

// Is matches by identity, so the cases compare against this one object; a fresh NewError with the
// same text does not match it.
const Error kErrSentinel = NewError("sentinel");

struct StatusPayload {
  int code;
};

TEST(Error, NilIsFalseAndHasEmptyMessage) {
  Error e;
  EXPECT_FALSE(e);
  EXPECT_TRUE(e.ok());
  EXPECT_EQ(e.message(), "");
  // Wrapping a nil error gives nil, not an error whose message is "ctx".
  EXPECT_FALSE(Wrap(e, "ctx"));
}

TEST(Error, WrapPrefixesAndKeepsCauseReachable) {
  Error e = Wrap(Wrap(kErrSentinel, "inner"), "history: open");
  EXPECT_EQ(e.message(), "history: open: inner: sentinel");
  EXPECT_TRUE(Is(e, kErrSentinel));
  EXPECT_FALSE(Is(e, NewError("sentinel")));  // identity, not text
}

TEST(Error, ErrorfFormatsAndWrapsTheErrorArgument) {
  Error e = Errorf("config: backup invalid file: {}", kErrSentinel);
  EXPECT_EQ(e.message(), "config: backup invalid file: sentinel");
  EXPECT_TRUE(Is(e, kErrSentinel));
  Error plain = Errorf("bad value {}", 3);
  EXPECT_EQ(plain.message(), "bad value 3");
  EXPECT_FALSE(plain.cause());
}

TEST(Error, TypedPayloadFoundThroughWrapping) {
  Error typed = Error::Typed("status 404", StatusPayload{404});
  Error e = Wrap(typed, "download");
  const StatusPayload* p = As<StatusPayload>(e);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->code, 404);
  EXPECT_EQ(As<int>(e), nullptr);
}

TEST(Error, JoinKeepsEveryOperand) {
  Error other = NewError("other");
  // The nil operand is dropped, and the messages of the others are joined with a newline.
  Error j = Error::Join({Error(), kErrSentinel, other});
  EXPECT_EQ(j.message(), "sentinel\nother");
  EXPECT_TRUE(Is(j, kErrSentinel));
  EXPECT_TRUE(Is(Wrap(j, "x"), other));
  EXPECT_FALSE(Error::Join({Error(), Error()}));
}

Result<int> Half(int v) {
  if (v % 2 != 0) return Errorf("odd value {}", v);
  return v / 2;
}

// Quarter(6): Half(6) gives 3, then Half(3) fails with "odd value 3", and that error is what
// Quarter returns.
Result<int> Quarter(int v) {
  TALVOR_ASSIGN_OR_RETURN(int h, Half(v));
  return Half(h);
}

TEST(Result, CarriesValueOrError) {
  auto ok = Quarter(8);
  ASSERT_TRUE(ok.ok());
  EXPECT_EQ(*ok, 2);
  auto bad = Quarter(6);
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error().message(), "odd value 3");
  EXPECT_EQ(bad.value_or(-1), -1);
}

Result<int> FromNil() { return Error(); }

Result<int> PassOn() {
  TALVOR_ASSIGN_OR_RETURN(int v, FromNil());
  return v + 1;
}

// Holds in release builds too: nothing here depends on assert.
TEST(Result, NilErrorReadsAsInternalError) {
  Result<int> direct = FromNil();
  ASSERT_FALSE(direct.ok());
  EXPECT_FALSE(static_cast<bool>(direct));
  EXPECT_TRUE(Is(direct.error(), ErrNilResult()));
  EXPECT_EQ(direct.error().message(), "internal error: result built from a nil error");

  // The macro passes the ErrNilResult failure on unchanged, so PassOn never reaches v + 1.
  Result<int> passed = PassOn();
  ASSERT_FALSE(passed.ok());
  EXPECT_TRUE(Is(passed.error(), ErrNilResult()));
}

}  // namespace
}  // namespace talvor::base
