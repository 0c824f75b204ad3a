#include "appmode/resolution.h"

#include <gtest/gtest.h>

namespace talvor::appmode {
namespace {

TEST(Resolution, DisplayLabel) {
  struct Case {
    const char* kind;
    const char* app_name;
    const char* bundle_id;
    const char* want;
  } cases[] = {
      {"auto", "Mail", "com.apple.mail", "Notes — Auto (Mail)"},
      {"auto", "", "com.apple.mail", "Notes — Auto (com.apple.mail)"},
      {"auto", "", "", "Notes"},
      {"override", "Mail", "com.apple.mail", "Notes — Override (Mail)"},
      {"override", "", "com.apple.mail", "Notes — Override (com.apple.mail)"},
      {"override", "", "", "Notes — Override"},
      {"manual", "Mail", "com.apple.mail", "Notes"},
      {"", "", "", "Notes"},
  };
  // The empty kind is not one of the three constants, so it gets the bare mode name, just like
  // "manual".
  for (const auto& c : cases) {
    Resolution r;
    r.source_kind = c.kind;
    r.current_app.name = c.app_name;
    r.current_app.bundle_id = c.bundle_id;
    r.effective_mode.name = "Notes";
    r.source_mode.name = "Source";  // the label names the effective mode
    EXPECT_EQ(r.DisplayLabel(), c.want) << c.kind << '/' << c.app_name << '/' << c.bundle_id;
  }
}

TEST(Resolution, EmptyRecordJSON) {
  // In a default record every App field is empty or false, so current_app holds only bundle_id.
  // Each mode writes empty strings, false and two nulls.
  auto json = Resolution{}.MarshalJSON();
  ASSERT_TRUE(json.ok());
  const std::string mode =
      R"({"id":"","name":"","language":"","translate":false,"prompt":"","vocabulary":null,)"
      R"("apps":null})";
  EXPECT_EQ(*json, R"({"current_app":{"bundle_id":""},"source_kind":"","source_mode":)" + mode +
                       R"(,"effective_mode":)" + mode + R"(,"manual_mode":)" + mode +
                       R"(,"compatibility_adjusted":false,"persistence_available":false,)"
                       R"("override_active":false})");
}

TEST(Resolution, JSONGolden) {
  Resolution r;
  // The initialisers follow App's field order. The empty name, page title and browser error are
  // left out of the expected JSON.
  r.current_app = {"com.browser", "", "/Applications/Browser.app", true,
                   "https://example.com/?a=1&b=<2>", "", "", true};
  r.source_kind = "override";
  mode::Mode m;
  m.id = "docs";
  m.name = "Docs \"&\" more";
  m.language = "global";
  m.translate = true;
  m.is_private = true;  // not written
  m.prompt = "Line one\nLine two";
  m.vocabulary = {"Talvor", "ß"};
  m.replacements = {{"a", "b", false}};  // not written
  // The first binding has no name or path, so its JSON carries only bundle_id and url_pattern.
  m.apps = {{"com.browser", "", "", "example.com/*"}, {"com.editor", "Editor", "/e", ""}};
  r.source_mode = m;
  r.effective_mode = m;
  r.effective_mode.language = "en";
  r.manual_mode.id = "standard";
  r.manual_mode.name = "Standard";
  r.compatibility_adjusted = true;
  r.persistence_available = true;
  r.override_active = true;

  auto json = r.MarshalJSON();
  ASSERT_TRUE(json.ok());
  // The source and effective modes differ only in language ("global" and "en"), so the expected
  // text shares a head and a tail around it.
  const std::string docs_head =
      R"({"id":"docs","name":"Docs \"\u0026\" more","language":")";
  const std::string docs_tail =
      R"(","translate":true,"prompt":"Line one\nLine two","vocabulary":["Talvor","ß"],)"
      R"("apps":[{"bundle_id":"com.browser","url_pattern":"example.com/*"},)"
      R"({"bundle_id":"com.editor","name":"Editor","path":"/e"}]})";
  EXPECT_EQ(*json,
            R"({"current_app":{"bundle_id":"com.browser","path":"/Applications/Browser.app",)"
            R"("browser_supported":true,"browser_url":"https://example.com/?a=1\u0026b=\u003c2\u003e",)"
            R"("browser_permission_required":true},"source_kind":"override","source_mode":)" +
                docs_head + "global" + docs_tail + R"(,"effective_mode":)" + docs_head + "en" +
                docs_tail +
                R"(,"manual_mode":{"id":"standard","name":"Standard","language":"",)"
                R"("translate":false,"prompt":"","vocabulary":null,"apps":null},)"
                R"("compatibility_adjusted":true,"persistence_available":true,)"
                R"("override_active":true})");
}

}  // namespace
}  // namespace talvor::appmode
