/*
 * Tests how Manager falls back to the built-in modes, selects by exact trimmed id, resolves
 * SetByRef by id, then name, then folded name, keeps or switches the current mode on Reload with
 * the matching log lines, and returns a copy from All.
 */
#include "mode/manager.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testing/log_capture.h"

namespace talvor::mode {
namespace {

// Builds a mode with only its id and name set, which is all these tests need.
Mode M(std::string id, std::string name) {
  Mode m;
  m.id = std::move(id);
  m.name = std::move(name);
  return m;
}

TEST(Manager, EmptyListHoldsTheBuiltins) {
  Manager m = NewManager({});
  EXPECT_EQ(m.All().size(), 12u);
  EXPECT_EQ(m.Current().id, "standard");

  // Reloading with an empty list installs the built-in modes. Because "a" is gone, the first
  // built-in mode becomes current and the switch is logged once.
  Manager r({M("a", "A")});
  testing::LogCapture log;
  r.Reload({});
  EXPECT_EQ(r.All().size(), 12u);
  EXPECT_EQ(r.Current().id, "standard");
  EXPECT_EQ(log.lines(), std::vector<std::string>{
                           "mode: a not found after config reload — switching to standard"});
}

TEST(Manager, CurrentFallsBackToTheFirstMode) {
  Manager m({M("a", "A"), M("b", "B")});
  EXPECT_EQ(m.Current().id, "a");
  EXPECT_TRUE(m.SetByID("  b\t"));
  EXPECT_EQ(m.Current().id, "b");
  EXPECT_FALSE(m.SetByID("B"));  // ids compare exactly
  // An empty id trims to empty, matches no mode and leaves "b" current.
  EXPECT_FALSE(m.SetByID(""));
  EXPECT_EQ(m.Current().id, "b");
}

TEST(Manager, SetByRef) {
  const std::vector<Mode> modes = {M("notes", "Meeting"), M("meeting", "Notes"),
                                   M("x1", "Straße"), M("dup1", "Email"), M("dup2", "EMAIL"),
                                   M("k", "\u212Aelvin")};
  // Each case starts from a new Manager whose current mode is "notes", the first entry. The names
  // "Email" and "EMAIL" make a case-folded lookup ambiguous.
  struct Case {
    const char* ref;
    bool ok;
    const char* current;  // after the call, starting from "notes"
  } cases[] = {
      {"meeting", true, "meeting"},   // an id wins over a name
      {" Notes ", true, "meeting"},   // exact name
      {"Meeting", true, "notes"},     // exact name
      {"MEETING", true, "notes"},     // names fold, ids do not
      {"email", false, "notes"},      // two names fold to "email": ambiguous
      {"Email", true, "dup1"},        // an exact name wins over a case-insensitive twin
      {"EMAIL", true, "dup2"},
      {"STRASSE", false, "notes"},    // simple folding only
      {"strasse", false, "notes"},
      {"STRAẞE", true, "x1"},
      {"kelvin", true, "k"},          // the Kelvin sign folds to k
      {"", false, "notes"},
      {"   ", false, "notes"},
      {"unknown", false, "notes"},
  };
  for (const auto& c : cases) {
    Manager m(modes);
    EXPECT_EQ(m.SetByRef(c.ref), c.ok) << c.ref;
    EXPECT_EQ(m.Current().id, c.current) << c.ref;
  }
}

TEST(Manager, ReloadKeepsTheCurrentModeWhenItSurvives) {
  Manager m({M("a", "A"), M("b", "B")});
  ASSERT_TRUE(m.SetByID("b"));
  testing::LogCapture log;
  m.Reload({M("c", "C"), M("b", "B2")});
  EXPECT_EQ(m.Current().id, "b");
  EXPECT_EQ(m.Current().name, "B2");
  EXPECT_TRUE(log.lines().empty());

  // Reload does not trim ids, so " " is a real id. Because "b" is missing, " " becomes current and
  // the log shows it as "empty". The next reload logs the missing id the same way.
  m.Reload({M(" ", "Blank"), M("d", "D")});
  EXPECT_EQ(m.Current().id, " ");
  m.Reload({M("e", "E")});
  EXPECT_EQ(m.Current().id, "e");
  EXPECT_EQ(log.lines(),
            (std::vector<std::string>{
                "mode: b not found after config reload — switching to empty",
                "mode: empty not found after config reload — switching to e"}));
}

TEST(Manager, AllIsACopy) {
  Manager m({M("a", "A")});
  std::vector<Mode> all = m.All();
  all[0].name = "changed";
  // Editing the returned vector leaves the manager's own list unchanged.
  EXPECT_EQ(m.Current().name, "A");
}

}  // namespace
}  // namespace talvor::mode
