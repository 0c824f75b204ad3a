/*
 * Drives Clipboard against an in-memory pasteboard and a fake focused application that reads the
 * pasteboard when it gets the chord. A table covers preserving, restoring, an empty pasteboard,
 * multi-type items and a failed chord. Further tests cover Write, text with NUL bytes, the
 * platform's own layers, and switching the process-wide pasteboard.
 */
#include "clipboard/clipboard.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testing/mem_pasteboard.h"

namespace talvor::clipboard {
namespace {

using testing::FakeFocusedApp;
using testing::MemPasteboard;

// Builds an item holding only the plain-text type, the same shape SetText leaves behind.
PasteboardItem Text(std::string text) { return PasteboardItem{{{std::string(kPlainTextType), std::move(text)}}}; }

// Taking unsigned chars lets byte values such as 0x89, 0xff and NUL be written as plain numbers.
std::string Bytes(std::initializer_list<unsigned char> bytes) { return std::string(bytes.begin(), bytes.end()); }

TEST(ClipboardTest, PasteTable) {
  // The image item has two types and holds NUL and high bytes, so the restore must copy every type
  // byte for byte.
  const PasteboardItem image{{{"public.png", Bytes({0x89, 'P', 'N', 'G', 0x00, 0x0d, 0xff})},
                              {"public.tiff", Bytes({'I', 'I', 0x2a, 0x00})}}};
  const PasteboardItem rich{{{std::string(kPlainTextType), "old"}, {"public.rtf", "{\\rtf1 old}"}}};
  const PasteboardItem files{{{"public.file-url", "file:///a"}}};
  struct Case {
    std::string name;
    std::vector<PasteboardItem> before;
    bool preserve;
    bool local_only;
    base::Error chord_error;
    std::vector<PasteboardItem> after;
    std::string error;
    std::vector<int64_t> sleeps_ms;
  };
  // A full run sleeps {50, 150}. A failed chord returns right after the first wait, so only {50}
  // is recorded and the pasteboard keeps "new text".
  const std::vector<Case> cases = {
      {"preserve off over text", {Text("old")}, false, true, {}, {Text("old")}, "", {50, 150}},
      {"preserve on keeps the transcript", {Text("old")}, true, false, {}, {Text("new text")}, "", {50, 150}},
      {"empty pasteboard keeps the transcript", {}, false, false, {}, {Text("new text")}, "", {50, 150}},
      {"image-only pasteboard restored byte for byte", {image}, false, true, {}, {image}, "", {50, 150}},
      {"every item and type restored", {rich, files}, false, false, {}, {rich, files}, "", {50, 150}},
      {"failed chord: transcript kept, nothing restored", {Text("old")}, false, true,
       base::NewError("not trusted for Accessibility"), {Text("new text")},
       "clipboard: paste: not trusted for Accessibility", {50}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MemPasteboard pb;
    pb.Put(c.before);
    FakeFocusedApp app(pb);
    // An empty chord_error lets the chord succeed.
    app.FailWith(c.chord_error);
    std::vector<int64_t> sleeps;
    // The pasteboard as it was during each wait: the transcript must be on it.
    std::vector<std::optional<std::string>> during;
    // The sleeper records each duration along with the pasteboard's text at that moment.
    Clipboard cb(pb, app, [&](base::Duration d) {
      sleeps.push_back(d.Milliseconds());
      during.push_back(pb.ReadText());
    });

    base::Error err = cb.Paste("new text", c.local_only, c.preserve);

    EXPECT_EQ(err ? err.message() : "", c.error);
    if (c.chord_error) {
      EXPECT_TRUE(base::Is(err, c.chord_error));
    }
    EXPECT_EQ(sleeps, c.sleeps_ms);
    for (const auto& text : during) EXPECT_EQ(text, "new text");
    // The chord is recorded even when it fails, so every case sees exactly one.
    ASSERT_EQ(app.chords().size(), 1u);
    // 9 and 0x100000 are kKeyCodeV and kCommandFlag, written as literals so a change to the
    // constants is caught.
    EXPECT_EQ(app.chords()[0].key_code, 9);
    EXPECT_EQ(app.chords()[0].flags, 0x100000u);
    const std::vector<std::string> pasted =
        c.chord_error ? std::vector<std::string>{} : std::vector<std::string>{"new text"};
    // The fake app receives the text only when the chord succeeds.
    EXPECT_EQ(app.received(), pasted);
    EXPECT_EQ(pb.Snapshot().items, c.after);
    EXPECT_EQ(pb.local_only(), c.local_only) << "restore keeps the caller's local-only choice";
  }
}

// Write is checked with both local-only values, and it must replace every old item without posting
// any chord.
TEST(ClipboardTest, WriteMarksLocalOnlyAsAsked) {
  for (bool local_only : {true, false}) {
    MemPasteboard pb;
    pb.Put({Text("old"), PasteboardItem{{{"public.png", "x"}}}});
    FakeFocusedApp app(pb);
    Clipboard cb(pb, app, [](base::Duration) {});
    cb.Write("hello", local_only);
    EXPECT_EQ(pb.Snapshot().items, std::vector<PasteboardItem>{Text("hello")}) << "old contents cleared";
    EXPECT_EQ(pb.local_only(), local_only);
    EXPECT_TRUE(app.chords().empty());
  }
}

TEST(ClipboardTest, TextsKeepTheirNulBytes) {
  MemPasteboard pb;
  FakeFocusedApp app(pb);
  Clipboard cb(pb, app, [](base::Duration) {});
  // The length 12 is given explicitly so the string keeps its embedded NUL instead of stopping at
  // it.
  const std::string text("before\0after", 12);
  ASSERT_TRUE(cb.Paste(text, false, true).ok());
  EXPECT_EQ(app.received(), std::vector<std::string>{text});
  EXPECT_EQ(pb.ReadText(), text);
}

// The free Paste uses the system layers, whose chord always fails here.
TEST(ClipboardTest, SystemLayersOnThisPlatformReportThePaste) {
  base::Error err = Paste("text", true, false);
  EXPECT_EQ(err.message(), "clipboard: paste: synthetic key events are not available on this platform");
}

}  // namespace
}  // namespace talvor::clipboard

namespace talvor::clipboard {
namespace {

// SetPasteboard returns the one it replaced. After it is put back, the second Write goes to the
// system pasteboard, so pb counts only one write.
TEST(ClipboardTest, ProcessWriteGoesToTheInstalledPasteboardUntilRestored) {
  testing::MemPasteboard pb;
  Pasteboard* previous = SetPasteboard(&pb);
  Write("first", true);
  EXPECT_EQ(SetPasteboard(previous), &pb);
  Write("second", false);
  EXPECT_EQ(pb.ReadText(), "first");
  EXPECT_TRUE(pb.local_only());
  EXPECT_EQ(pb.writes(), 1);
}

}  // namespace
}  // namespace talvor::clipboard
