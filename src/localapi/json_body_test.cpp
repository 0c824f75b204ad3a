/*
 * Tests the strict JSON body path end to end through decodeJSON with a chunked reader. It checks
 * accepted values, each error's status, text and headers, and the close flag on 413. It then
 * checks that ReadBody stops one read past the cap, that a reader failure comes back unchanged,
 * and how requestError maps errors to replies.
 */
#include "localapi/json_body.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "localapi/http_types.h"

namespace talvor::localapi {
namespace {

// A body handed out in pieces of at most `chunk` bytes, counting what was read.
struct ChunkedBody {
  std::string data;
  // The default piece size; each test below sets its own.
  std::size_t chunk = 7;
  // Bytes handed out so far; a test reads it to see how far reading went.
  std::size_t pos = 0;

  BodyReader Reader() {
    return [this](char* buf, std::size_t n) -> base::Result<std::size_t> {
      // Takes the smallest of the buffer size, the piece size and what is left, so a finished body
      // returns 0, which ReadBody takes as the end.
      const std::size_t k = std::min({n, chunk, data.size() - pos});
      std::copy_n(data.data() + pos, k, buf);
      pos += k;
      return k;
    };
  }
};

struct Target {
  std::string k;
};

JSONTarget Into(Target& t) {
  // Declares only "k", so any other key fails as unknown; the type name appears in the decoder's
  // messages.
  return {"localapi.testBody", [&t](base::json::ObjectReader& r) { r.Field("k", t.k); }};
}

TEST(DecodeJSONTest, EdgeCases) {
  struct Case {
    std::string body;
    int want_status;  // 0: accepted
    std::string want_message;
    std::string want_k;
  };
  // A body exactly at the 1 MiB cap: 8 bytes of {"k":""} framing plus 1 MiB minus 8 letters, so
  // one more space crosses the cap.
  const std::string big_ok = R"({"k":")" + std::string(kDefaultJSONBodyLimit - 8, 'a') + R"("})";
  ASSERT_EQ(big_ok.size(), static_cast<std::size_t>(kDefaultJSONBodyLimit));
  for (const Case& c : {
           // "null" is accepted and leaves k empty. "{} null" fails with kErrNotSingleObject
           // because null passes the empty record. "{} 1" and "{} x" give the decoder's own error.
           Case{"", 400, "invalid JSON: EOF", ""},
           Case{"  \n", 400, "invalid JSON: EOF", ""},
           Case{R"({"k":"v"})", 0, "", "v"},
           Case{"{\"k\":\"v\"}\n\n  \n", 0, "", "v"},
           Case{"null", 0, "", ""},
           Case{R"({"k":"v","x":1})", 400, R"(invalid JSON: json: unknown field "x")", ""},
           Case{"{} {}", 400, "invalid JSON: request body must contain a single JSON object", ""},
           Case{"{} null", 400, "invalid JSON: request body must contain a single JSON object",
                ""},
           Case{R"({} {"k":1})", 400, R"(invalid JSON: json: unknown field "k")", ""},
           Case{"{} 1", 400,
                "invalid JSON: json: cannot unmarshal number into Go value of type struct {}", ""},
           Case{"{} x", 400, "invalid JSON: invalid character 'x' looking for beginning of value",
                ""},
           Case{R"({"k":1})", 400,
                "invalid JSON: json: cannot unmarshal number into Go struct field testBody.k of "
                "type string",
                ""},
           Case{"[]", 400,
                "invalid JSON: json: cannot unmarshal array into Go value of type "
                "localapi.testBody",
                ""},
           Case{R"({"k":)", 400, "invalid JSON: unexpected EOF", ""},
           Case{big_ok, 0, "", std::string(kDefaultJSONBodyLimit - 8, 'a')},
           Case{big_ok + " ", 413, "request body too large", ""},
       }) {
    SCOPED_TRACE(c.body.substr(0, 40));
    // With 4096-byte pieces, the 1 MiB case takes 256 data reads before the final 0.
    ChunkedBody body{c.body, 4096};
    Request r;
    r.body = body.Reader();
    Response w;
    Target t;
    // A limit of 0 selects the default cap.
    const bool ok = decodeJSON(w, r, 0, Into(t));
    EXPECT_EQ(ok, c.want_status == 0);
    if (c.want_status == 0) {
      EXPECT_TRUE(t.k == c.want_k) << t.k.size() << " bytes";
      EXPECT_EQ(w.body, "");
    } else {
      EXPECT_EQ(w.status, c.want_status);
      EXPECT_EQ(w.body, c.want_message + "\n");
      EXPECT_EQ(w.Header("Content-Type"), "text/plain; charset=utf-8");
      EXPECT_EQ(w.Header("X-Content-Type-Options"), "nosniff");
      // Only the cap error marks the connection for closing.
      EXPECT_EQ(w.close_connection, c.want_status == 413);
    }
  }
}

TEST(DecodeJSONTest, TheCapStopsReadingRightAfterTheLimit) {
  // A body of 1 MiB spaces in 1000-byte pieces against a 5000-byte cap: the sixth read brings the
  // total to 6000 and fails, so pos stops at 6000.
  ChunkedBody body{std::string(1024 * 1024, ' '), 1000};
  auto got = ReadBody(body.Reader(), 5000);
  ASSERT_FALSE(got.ok());
  EXPECT_TRUE(base::Is(got.error(), kErrBodyTooLarge));
  EXPECT_EQ(body.pos, 6000u);  // one read past the limit, no more
}

TEST(DecodeJSONTest, ReaderFailureIsReturned) {
  const base::Error broken = base::NewError("connection reset");
  // The reader fails at once, and the base::Is check requires that same error to come back from
  // DecodeJSON.
  BodyReader reader = [&](char*, std::size_t) -> base::Result<std::size_t> { return broken; };
  Target t;
  EXPECT_TRUE(base::Is(DecodeJSON(reader, 100, Into(t)), broken));
}

TEST(RequestErrorTest, Mapping) {
  struct Case {
    base::Error err;
    std::string prefix;
    RequestErrorReply want;
  };
  for (const Case& c : {
           // A null error gives the prefix alone, a message is trimmed before joining, an empty
           // prefix leaves the bare text, and a wrapped cap error maps to 413.
           Case{{}, "invalid JSON", {400, "invalid JSON"}},
           Case{base::NewError("  EOF \n"), "invalid JSON", {400, "invalid JSON: EOF"}},
           Case{base::NewError("EOF"), "", {400, "EOF"}},
           Case{base::Wrap(kErrBodyTooLarge, "read"), "invalid JSON",
                {413, "request body too large"}},
       }) {
    EXPECT_EQ(requestError(c.err, c.prefix), c.want) << c.err.message();
  }
}

}  // namespace
}  // namespace talvor::localapi
