/*
 * Tests the title formatting across styles and source kinds, the trimming of the fallback glyph,
 * and how the status helpers return changed copies.
 */
#include "ui/tray_status.h"

#include <gtest/gtest.h>

namespace talvor::ui {
namespace {

TEST(FormatTrayStatus, StylesBySourceKind) {
  struct Case {
    std::string style, kind, name;
    std::string title, fallback;
  };
  // Each row gives style, source kind and mode name, then the expected title and fallback; a name
  // blank after trimming shows as "Mode", and the compact styles leave the title empty with only
  // the glyph as fallback.
  const Case cases[] = {
      {"full", "auto", "Dictation", "Dictation · Auto", "⚫ Dictation · Auto"},
      {"full", "override", "Dictation", "Dictation — Override", "⚫ Dictation — Override"},
      {"full", "manual", "Dictation", "Dictation", "⚫ Dictation"},
      {"full", "", "Dictation", "Dictation", "⚫ Dictation"},
      {"full", "auto", "  Email  ", "Email · Auto", "⚫ Email · Auto"},
      {"full", "manual", " \t ", "Mode", "⚫ Mode"},
      {"full", "override", "", "Mode — Override", "⚫ Mode — Override"},
      {"compact", "auto", "Dictation", "", "⚫"},
      {"compact", "override", "Dictation", "", "⚫"},
      {"compact", "manual", "Dictation", "", "⚫"},
      {"minimal", "auto", "Dictation", "", "⚫"},
      {"minimal", "override", "Dictation", "", "⚫"},
      {"minimal", "manual", "Dictation", "", "⚫"},
      // Any other style is full, letter case included.
      {"Compact", "auto", "Dictation", "Dictation · Auto", "⚫ Dictation · Auto"},
      {"fancy", "override", "Dictation", "Dictation — Override", "⚫ Dictation — Override"},
      {"", "manual", "Dictation", "Dictation", "⚫ Dictation"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.style + "/" + c.kind + "/" + c.name);
    const TrayTitles t = formatTrayStatus("⚫", "idle", c.style, TrayStatus{c.name, c.kind, {}});
    EXPECT_EQ(t.title, c.title);
    EXPECT_EQ(t.fallback_title, c.fallback);
    // The glyph name passes through unchanged whatever the style.
    EXPECT_EQ(t.glyph, "idle");
  }
}

TEST(FormatTrayStatus, FallbackGlyphIsTrimmed) {
  // Surrounding spaces come off the fallback glyph; with an empty glyph the fallback is the title
  // alone; an empty glyph name stays empty.
  EXPECT_EQ(formatTrayStatus(" ⌛ ", "", "compact", {}).fallback_title, "⌛");
  EXPECT_EQ(formatTrayStatus("", "", "full", TrayStatus{"Notes", "manual", {}}).fallback_title, "Notes");
  EXPECT_EQ(formatTrayStatus("⌛", "", "full", {}).glyph, "");
}

TEST(TrayStatus, Operations) {
  appmode::Resolution res;
  res.source_kind = "override";
  res.effective_mode.name = "Email";
  // source_mode is set but does not reach the status, which takes only the effective mode name,
  // source kind and app.
  res.source_mode.name = "Chat";
  res.current_app.bundle_id = "com.example.mail";
  res.current_app.name = "Mail";
  const TrayStatus s = TrayStatusFromResolution(res);
  EXPECT_EQ(s, (TrayStatus{"Email", "override", res.current_app}));

  EXPECT_EQ(s.ForActiveCapture().SourceKind, "manual");
  EXPECT_EQ(s.ForActiveCapture().ModeName, "Email");
  EXPECT_EQ(s.SourceKind, "override") << "a copy is changed, not the status";
  for (std::string kind : {"auto", "manual", ""}) {
    // Every kind other than override comes back as given.
    EXPECT_EQ((TrayStatus{"x", kind, {}}.ForActiveCapture().SourceKind), kind);
  }

  // Trimming removes newlines as well as spaces; the app is kept and the original status keeps its
  // name.
  const TrayStatus named = s.WithModeName("  Notes \n");
  EXPECT_EQ(named.ModeName, "Notes");
  EXPECT_EQ(named.CurrentApp, res.current_app);
  EXPECT_EQ(s.ModeName, "Email");
}

}  // namespace
}  // namespace talvor::ui
