/*
 * Checks the JSON text base's Marshal produces for each record, a ToJSON-then-Read round trip,
 * Go-style type-error messages, and the control error sentinels. The sentinels must keep their
 * texts, survive wrapping, and differ from each other and from new errors with the same text.
 */
#include "runtimecontrol/records.h"

#include <gtest/gtest.h>

#include "base/json.h"
#include "base/json_decode.h"
#include "runtimecontrol/errors.h"

namespace talvor::runtimecontrol {
namespace {

// On a marshal failure this records a non-fatal failure and returns "", so the comparison also
// fails.
template <class T>
std::string Marshal(const T& record) {
  auto got = base::json::Marshal(ToJSON(record));
  EXPECT_TRUE(got.ok()) << got.error().message();
  return got.ok() ? got.value() : "";
}

TEST(RecordsTest, JSONKeysAndOmittedEmptyFields) {
  EXPECT_EQ(Marshal(Endpoint{"http://127.0.0.1:1", "t", 0}),
            R"({"url":"http://127.0.0.1:1","token":"t"})");
  EXPECT_EQ(Marshal(Endpoint{"u", "t", 42}), R"({"url":"u","token":"t","pid":42})");
  EXPECT_EQ(Marshal(DictationRequest{"start", "", "", ""}), R"({"action":"start"})");
  EXPECT_EQ(Marshal(DictationRequest{"start", "email", "off", "quick_capture"}),
            R"({"action":"start","mode_ref":"email","llm_mode":"off","capture_mode":"quick_capture"})");
  EXPECT_EQ(Marshal(DictationStatus{"idle", ""}), R"({"state":"idle"})");
  EXPECT_EQ(Marshal(DictationStatus{"recording", "dictation"}),
            R"({"state":"recording","capture_mode":"dictation"})");
  EXPECT_EQ(Marshal(ModeRequest{}), "{}");
  EXPECT_EQ(Marshal(ModeRequest{"<notes>"}), R"({"mode_ref":"\u003cnotes\u003e"})");
  // Mode status keeps empty fields.
  EXPECT_EQ(Marshal(ModeStatus{}), R"({"mode_id":"","mode_name":""})");
  EXPECT_EQ(Marshal(CleanupRequest{false}), R"({"enabled":false})");
  EXPECT_EQ(Marshal(CleanupStatus{true}), R"({"enabled":true})");
}

TEST(RecordsTest, ReadRoundTripsAndReportsTypeErrors) {
  const DictationRequest want{"stop", "m", "on", "dictation"};
  base::json::Value v = ToJSON(want);
  DictationRequest got;
  base::json::ObjectReader r(v, kDictationRequestType);
  Read(r, got);
  // A falsy Finish result means the reader saw no errors.
  ASSERT_FALSE(r.Finish());
  EXPECT_EQ(got, want);

  auto bad = base::json::Parse(R"({"enabled":"yes"})");
  ASSERT_TRUE(bad.ok());
  CleanupRequest req;
  base::json::ObjectReader rb(bad.value(), kCleanupRequestType);
  Read(rb, req);
  // A string where a bool belongs is reported in Go's json error form, naming the struct, the key
  // and the expected type.
  EXPECT_EQ(rb.Finish().message(),
            "json: cannot unmarshal string into Go struct field CleanupRequest.enabled of type "
            "bool");
}

TEST(RecordsTest, ControlErrorsAreDistinctSentinels) {
  const base::Error all[] = {kErrControlUnavailable, kErrDictationAlreadyRecording,
                             kErrDictationStillProcessing, kErrDictationNotRecording};
  const std::string texts[] = {"runtime control unavailable", "dictation is already recording",
                               "dictation is still processing", "dictation is not recording"};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(all[i].message(), texts[i]);
    // Wrapping keeps identity, so Is still finds the sentinel.
    EXPECT_TRUE(base::Is(base::Wrap(all[i], "control"), all[i]));
    for (int j = 0; j < 4; ++j) {
      if (i != j) {
        EXPECT_FALSE(base::Is(all[i], all[j]));
      }
    }
    // Same text is not the same error.
    EXPECT_FALSE(base::Is(base::NewError(texts[i]), all[i]));
  }
}

}  // namespace
}  // namespace talvor::runtimecontrol
