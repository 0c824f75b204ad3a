/*
 * Tests FlagSet against one fixed flag set built by ParseWith: two text flags, a switch, an
 * integer defaulting to 10 and a list flag. The table test parses each word list in
 * return-the-error mode and compares the error message, the flag values, the positionals and what
 * was printed. The stop-on-error test checks that the usage text comes before the message and that
 * StatusFor gives 0 for help and 2 otherwise. The remaining tests cover Changed, the help
 * sentinel, the default usage listing and that a second Parse drops the positionals of the first.
 */
#include "cli/flags.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace talvor::cli {
namespace {

using Words = std::vector<std::string>;

// A flag set like the subcommands': text, switch, integer and list flags.
struct Parsed {
  // Copies of every flag value, taken before ParseWith returns, because the flag pointers are only
  // valid while the FlagSet lives.
  std::string mode, config;
  bool no_llm = false;
  std::int64_t limit = 0;
  std::vector<std::string> formats;
  Words args;
  // Empty when the parse succeeded; otherwise the returned error's message.
  std::string err;
  // Everything the set wrote to its output, so tests can check that kReturnError prints nothing.
  std::string printed;
  bool mode_changed = false;
};

// A fresh set per call, so no case sees values left over from another case.
Parsed ParseWith(const Words& words, ErrorHandling handling = ErrorHandling::kReturnError) {
  FlagSet fs("test cmd", handling);
  Parsed p;
  fs.SetOutput([&p](std::string_view s) { p.printed += s; });
  // Writes through Output() rather than p directly, so the usage text follows whatever output the
  // set has.
  fs.SetUsage([&] { fs.Output()("USAGE\n"); });
  std::string* mode = fs.String("mode", "", "mode");
  std::string* config = fs.String("config", "", "config");
  bool* no_llm = fs.Bool("no-llm", false, "no llm");
  // Its default of 10 is why Case.limit defaults to 10 below.
  std::int64_t* limit = fs.Int("limit", 10, "limit");
  std::vector<std::string>* formats = fs.StringList("format", "formats");
  base::Error err = fs.Parse(words);
  // An error tests true when set; a successful parse leaves err empty.
  p.err = err ? err.message() : "";
  p.mode = *mode;
  p.config = *config;
  p.no_llm = *no_llm;
  p.limit = *limit;
  p.formats = *formats;
  p.args = fs.Args();
  // Read before fs is destroyed, like the values above.
  p.mode_changed = fs.Changed("mode");
  return p;
}

TEST(FlagsTest, ParseTable) {
  struct Case {
    const char* name;
    Words words;
    std::string err;
    std::string mode;
    Words args;
    bool no_llm = false;
    // These defaults match the flag defaults in ParseWith, so a row only spells out the fields its
    // words change.
    std::int64_t limit = 10;
    Words formats = {};
  };
  // Rows fill the fields in order: name, words, err, mode, args, then optionally no_llm, limit and
  // formats.
  const Case cases[] = {
      {"mixed order", {"a.wav", "--mode", "Email", "b.wav", "--no-llm", "c"}, "", "Email", {"a.wav", "b.wav", "c"}, true},
      {"equals form", {"--mode=Note=x", "a"}, "", "Note=x", {"a"}},
      {"value flag takes the next word verbatim", {"--mode", "-x", "a"}, "", "-x", {"a"}},
      {"double dash ends the flags", {"--", "-x", "--mode", "y"}, "", "", {"-x", "--mode", "y"}},
      {"value flag followed by another flag", {"--mode", "--config"}, "", "--config", {}},
      {"value flag last", {"a", "--mode"}, "flag needs an argument: --mode", "", {"a"}},
      {"switch false after equals", {"--no-llm=false", "a"}, "", "", {"a"}, false},
      {"switch true after equals", {"--no-llm=true"}, "", "", {}, true},
      {"switch does not take the next word", {"--no-llm", "false"}, "", "", {"false"}, true},
      {"switch with a bad value", {"--no-llm=maybe"}, "invalid argument \"maybe\" for \"--no-llm\" flag: not a boolean", "", {}},
      {"single dash group", {"-config", "x"}, "unknown shorthand flag: 'c' in -config", "", {}},
      {"unknown long flag", {"a", "--nope", "b"}, "unknown flag: --nope", "", {"a"}},
      {"unknown flag after equals", {"--nope=1"}, "unknown flag: --nope", "", {}},
      {"repeated list flag with commas", {"--format", "json,md", "--format=srt"}, "", "", {}, false, 10, {"json", "md", "srt"}},
      {"integer", {"--limit", "25"}, "", "", {}, false, 25},
      {"negative integer", {"--limit=-3"}, "", "", {}, false, -3},
      {"integer that is not one", {"--limit", "abc"}, "invalid argument \"abc\" for \"--limit\" flag: not an integer", "", {}},
      {"integer with trailing junk", {"--limit", "5x"}, "invalid argument \"5x\" for \"--limit\" flag: not an integer", "", {}},
      {"lone dash is positional", {"-", "--mode", "m"}, "", "m", {"-"}},
      {"help", {"a", "--help"}, "flag: help requested", "", {"a"}},
      {"short help", {"-h"}, "flag: help requested", "", {}},
      {"last value wins", {"--mode", "a", "--mode", "b"}, "", "b", {}},
      {"empty value", {"--mode", "", "x"}, "", "", {"x"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Parsed p = ParseWith(c.words);
    EXPECT_EQ(p.err, c.err);
    // After a real error only the positionals gathered before the failure are compared. For
    // example, "unknown long flag" keeps {"a"} and never reaches "b". Help counts as success here,
    // so its flag values are still checked.
    if (!c.err.empty() && c.err != "flag: help requested") {
      EXPECT_EQ(p.args, c.args);
      continue;
    }
    EXPECT_EQ(p.mode, c.mode);
    EXPECT_EQ(p.args, c.args);
    EXPECT_EQ(p.no_llm, c.no_llm);
    EXPECT_EQ(p.limit, c.limit);
    EXPECT_EQ(p.formats, c.formats);
    // Return-the-error mode must stay silent even for help and bad input.
    EXPECT_TRUE(p.printed.empty()) << "return-the-error prints nothing: " << p.printed;
  }
}

TEST(FlagsTest, ChangedOnlyWhenGiven) {
  EXPECT_FALSE(ParseWith({"a"}).mode_changed);
  // Changed records that the flag was given, not that its value differs from the default "".
  EXPECT_TRUE(ParseWith({"--mode", ""}).mode_changed) << "an empty value given is still a change";
}

TEST(FlagsTest, StopOnErrorPrintsUsageThenMessageAndTellsTheStatus) {
  struct Case {
    Words words;
    std::string printed;
    int status;
  };
  const Case cases[] = {
      {{"--nope"}, "USAGE\nunknown flag: --nope\n", 2},
      {{"--mode"}, "USAGE\nflag needs an argument: --mode\n", 2},
      {{"--help"}, "USAGE\n", 0},
      {{"-h"}, "USAGE\n", 0},
  };
  for (const Case& c : cases) {
    FlagSet fs("test", ErrorHandling::kStopOnError);
    std::string printed;
    fs.SetOutput([&](std::string_view s) { printed += s; });
    fs.SetUsage([&] { printed += "USAGE\n"; });
    fs.String("mode", "", "mode");
    base::Error err = fs.Parse(c.words);
    // With kStopOnError an error still comes back; the caller turns it into an exit status with
    // StatusFor.
    ASSERT_TRUE(err);
    EXPECT_EQ(printed, c.printed);
    EXPECT_EQ(FlagSet::StatusFor(err), c.status);
  }
}

TEST(FlagsTest, ReturnErrorGivesTheHelpSentinel) {
  FlagSet fs("mode list", ErrorHandling::kReturnError);
  base::Error err = fs.Parse({"--help"});
  // base::Is tells the help sentinel apart from an ordinary flag error such as an unknown flag.
  EXPECT_TRUE(base::Is(err, kErrHelp));
  EXPECT_FALSE(base::Is(fs.Parse({"--bad"}), kErrHelp));
}

TEST(FlagsTest, DefaultUsageListsTheFlagsSortedWithTypesAndDefaults) {
  FlagSet fs("mode list", ErrorHandling::kStopOnError);
  std::string printed;
  fs.SetOutput([&](std::string_view s) { printed += s; });
  fs.String("config", "", "path to config.yaml");
  fs.Bool("global", false, "only global");
  fs.Int("limit", 10, "how many");
  fs.StringList("format", "formats");
  fs.String("source", "text", "source label");
  fs.Usage();
  // Flags are sorted by name, not by the order they were added. Each line shows a type word
  // ("string", "strings", "int", or none for a switch) and pads to one shared help column. Here
  // the empty text default and the false default are left out, while 10 and the quoted "text" are
  // shown.
  EXPECT_EQ(printed,
            "Usage of mode list:\n"
            "  --config string    path to config.yaml\n"
            "  --format strings   formats\n"
            "  --global           only global\n"
            "  --limit int        how many (default 10)\n"
            "  --source string    source label (default \"text\")\n");
}

TEST(FlagsTest, ReparseStartsWithFreshPositionals) {
  FlagSet fs("x", ErrorHandling::kReturnError);
  // A successful parse returns an error that tests false.
  ASSERT_FALSE(fs.Parse({"a", "b"}));
  ASSERT_FALSE(fs.Parse({"c"}));
  EXPECT_EQ(fs.Args(), Words{"c"});
}

}  // namespace
}  // namespace talvor::cli
