/*
 * Tests option resolution and ReprocessEntry against one fixture in which recorded and live values
 * deliberately differ. Each assertion therefore shows which source each part came from. The cases
 * cover: the default selectors reproducing the recording, the order in which errors are reported,
 * deleted modes, mixed sources, clearing of LLM fields, the built-in fallback, explicit lookup by
 * name, language resolution and timestamps.
 */
#include "processing/reprocess.h"

#include <gtest/gtest.h>

#include "base/clock.h"
#include "base/time.h"
#include "processing/fake_processor_test.h"

namespace talvor::processing {
namespace {

// Differs from the snapshot in language, prompt, vocabulary and rules; its disabled "off" rule
// shows that disabled entries are kept as stored.
mode::Mode LiveNotes() {
  mode::Mode m;
  m.id = "notes";
  m.name = "Notes";
  m.language = "fr";
  m.prompt = "Live prompt.";
  m.vocabulary = {"live"};
  m.replacements = {{"k8s", "K-live", false}, {"off", "OFF", true}};
  return m;
}

// Follows the global language, and its name matches the community package's mode name "mail".
mode::Mode LiveMail() {
  mode::Mode m;
  m.id = "mail";
  m.name = "Mail";
  m.language = "global";
  m.replacements = {{"daily", "each day", false}};
  return m;
}

// An entry recorded under the mode "notes" with a global rule and one mode rule, cleaned up.
ReprocessRequest Request() {
  ReprocessRequest req;
  req.entry.id = 42;
  req.entry.source = "text";
  req.entry.duration_ms = 3100;
  req.entry.raw_text = "We run k8s daily.";
  req.entry.llm_enabled = true;
  req.entry.llm_provider = "old-provider";
  req.mode_snapshot.mode_id = "notes";
  req.mode_snapshot.mode_name = "Notes";
  req.mode_snapshot.language = "en";
  req.mode_snapshot.prompt = "Recorded prompt.";
  req.mode_snapshot.vocabulary = {"recorded"};
  // A recorded package that the "original" mode source should keep.
  req.mode_snapshot.community_mode_package = history::PackageRef{"old-pkg", "Old", "0.1"};
  req.replacement_snapshot.global_replacements = {{"we", "They", false}};
  req.replacement_snapshot.mode_replacements = {{"k8s", "K-recorded", false}};
  req.replacement_snapshot.community_rule_packages = {{"old-rules", "Old rules", ""}};
  req.modes = {LiveMail(), LiveNotes()};
  // The live global rule differs from the recorded "we" rule, so the output shows which global
  // layer ran.
  req.global_replacements = {{"run", "operate", false}};
  req.rule_packages = {config::RulePackage{.id = "now-rules", .name = "Now", .enabled = true}};
  config::CommunityModePackage pkg;
  pkg.id = "mail-pkg";
  pkg.name = "Mail package";
  pkg.mode.id = "community-mail";
  // A mode named "mail", so the local "mail" mode is attributed to this package.
  pkg.mode.name = "mail";
  req.mode_packages = {pkg};
  req.default_prompt = "Default prompt.";
  // Padded so the tests can check that the provider and model are trimmed.
  req.llm_provider = " claude ";
  req.llm_model = " sonnet ";
  // Differs from the recorded "en", so a resolved language would show up in the results.
  req.global_language = "de";
  return req;
}

// Trace: the recorded global rule turns "We" into "They" regardless of case, and the recorded mode
// rule turns "k8s" into "K-recorded". "run" stays because the live "run" rule is not used. The
// result is "They run K-recorded daily.".
TEST(ReprocessTest, EmptySelectorsReproduceTheRecordedProcessing) {
  ReprocessRequest req = Request();
  auto client = Answering("They operate it.");
  req.llm_client = client;
  auto opts = ResolveReprocessProcessingOptions(req);
  ASSERT_TRUE(opts.ok()) << opts.error().message();
  EXPECT_EQ(opts->mode.id, "notes");
  EXPECT_EQ(opts->mode.name, "Notes");
  EXPECT_EQ(opts->mode.language, "en");  // recorded, not resolved against "de"
  EXPECT_EQ(opts->mode.prompt, "Recorded prompt.");
  EXPECT_EQ(opts->mode.vocabulary, std::vector<std::string>{"recorded"});
  EXPECT_EQ(opts->mode.replacements, req.replacement_snapshot.mode_replacements);
  EXPECT_TRUE(opts->mode.apps.empty());
  EXPECT_EQ(opts->global_replacements, req.replacement_snapshot.global_replacements);
  EXPECT_EQ(opts->community_mode_package, req.mode_snapshot.community_mode_package);
  EXPECT_EQ(opts->community_rule_packages, req.replacement_snapshot.community_rule_packages);
  EXPECT_TRUE(opts->boundary_offsets.empty());
  EXPECT_TRUE(opts->enable_llm);
  EXPECT_EQ(opts->llm_provider, "claude");
  EXPECT_EQ(opts->llm_model, "sonnet");

  // A local time, so the UTC check below is meaningful.
  base::FakeClock clock(base::Date(2026, 5, 4, 3, 2, 1, 0, base::Location::kLocal));
  auto out = ReprocessEntry(req, clock);
  ASSERT_TRUE(out.ok()) << out.error().message();
  const history::Entry& e = out->entry;
  EXPECT_EQ(e.raw_text, "We run k8s daily.");
  EXPECT_EQ(e.replacement_text, "They run K-recorded daily.");
  EXPECT_EQ(e.processed_text, "They operate it.");
  EXPECT_EQ(e.prompt_used, "Recorded prompt.");
  EXPECT_EQ(e.reprocessed_from_entry_id, 42);
  EXPECT_EQ(e.source, "text");
  EXPECT_EQ(e.duration_ms, 3100);
  EXPECT_EQ(e.language, "en");
  // Expected as "community" because the recorded package is carried into the options.
  EXPECT_EQ(e.mode_source_kind, "community");
  EXPECT_TRUE(e.llm_enabled);
  EXPECT_EQ(e.llm_provider, "claude");
  // Zero because the new entry has not been stored.
  EXPECT_EQ(e.id, 0);
  EXPECT_TRUE(e.timestamp.IsUTC());
  EXPECT_EQ(e.timestamp, clock.Now());
  EXPECT_EQ(out->cleanup_error, "");
  ASSERT_EQ(client->calls().size(), 1u);
  EXPECT_EQ(client->calls()[0].text, "They run K-recorded daily.");
}

// Each case is also run through ReprocessEntry to check that it stops with the same first error.
TEST(ReprocessTest, ErrorsInTheirOrder) {
  struct Case {
    const char* name;
    ReprocessSelectors sel;
    std::vector<mode::Mode> modes;  // replaces the request's list when set
    bool drop_modes = false;
    std::string want;
  } cases[] = {
      {"explicit without a reference, before invalid rule and llm selectors",
       {"explicit", "  ", "bogus", "bogus"}, {}, false,
       "explicit mode source requires a target mode"},
      {"explicit to an unknown mode", {"explicit", "Nope", "", ""}, {}, false,
       "mode \"Nope\" not found in current config"},
      {"current for a deleted mode names its id", {"current", "", "", ""}, {LiveMail()}, true,
       "mode \"notes\" not found in current config"},
      {"capitalised source is invalid", {"Current", "", "", ""}, {}, false,
       "invalid mode source \"Current\""},
      {"rules before llm", {"", "", "now", "maybe"}, {}, false,
       "invalid replacement source \"now\""},
      {"rules current for a deleted mode", {"original", "", "current", ""}, {LiveMail()}, true,
       "mode \"notes\" not found in current config"},
      {"llm mode", {" original ", "", " original ", "ON"}, {}, false, "invalid llm mode \"ON\""},
  };
  for (const auto& c : cases) {
    ReprocessRequest req = Request();
    req.selectors = c.sel;
    // A flag rather than an emptiness test, because an empty list means the built-in modes.
    if (c.drop_modes) req.modes = c.modes;
    auto opts = ResolveReprocessProcessingOptions(req);
    ASSERT_FALSE(opts.ok()) << c.name;
    EXPECT_EQ(opts.error().message(), c.want) << c.name;
    // Uses the default system clock, since the run must fail before any time is taken.
    auto out = ReprocessEntry(req);
    ASSERT_FALSE(out.ok()) << c.name;
    EXPECT_EQ(out.error().message(), c.want) << c.name;
  }
}

// Needs no live lookup, so removing "notes" from the list does not matter.
TEST(ReprocessTest, DeletedModeStillReprocessesAsRecorded) {
  ReprocessRequest req = Request();
  req.modes = {LiveMail()};
  req.selectors = {"original", "", "original", "off"};
  auto out = ReprocessEntry(req);
  ASSERT_TRUE(out.ok()) << out.error().message();
  EXPECT_EQ(out->entry.replacement_text, "They run K-recorded daily.");
  EXPECT_EQ(out->entry.mode_id, "notes");
}

// Trace: the live global rule turns "run" into "operate" and the live mode rule turns "k8s" into
// "K-live". "We" stays because the recorded "we" rule is not used.
TEST(ReprocessTest, CurrentRulesWithTheRecordedMode) {
  ReprocessRequest req = Request();
  req.selectors = {"", "", "current", "off"};
  auto opts = ResolveReprocessProcessingOptions(req);
  ASSERT_TRUE(opts.ok()) << opts.error().message();
  EXPECT_EQ(opts->mode.prompt, "Recorded prompt.");
  EXPECT_EQ(opts->mode.language, "en");
  EXPECT_EQ(opts->mode.vocabulary, std::vector<std::string>{"recorded"});
  // The live mode's rules, its disabled one included as disabled.
  EXPECT_EQ(opts->mode.replacements, LiveNotes().replacements);
  EXPECT_EQ(opts->global_replacements, req.global_replacements);
  // Derived from the enabled current rule package.
  EXPECT_EQ(opts->community_rule_packages,
            (std::vector<history::PackageRef>{{"now-rules", "Now", ""}}));
  // Mode source "original" keeps the recorded package.
  EXPECT_EQ(opts->community_mode_package, req.mode_snapshot.community_mode_package);
  auto out = ReprocessEntry(req);
  ASSERT_TRUE(out.ok());
  EXPECT_EQ(out->entry.replacement_text, "We operate K-live daily.");
  // The stored entry lists only the enabled live rule, even though the options carried the
  // disabled one too.
  EXPECT_EQ(out->entry.mode_replacements, (std::vector<Replacement>{{"k8s", "K-live", false}}));
}

// "on" with no client leaves no prompt used, so the provider, model and flag are cleared.
TEST(ReprocessTest, LLMOnWithoutClientClearsProviderModelAndFlag) {
  ReprocessRequest req = Request();
  req.selectors.llm_mode = "on";
  auto out = ReprocessEntry(req);
  ASSERT_TRUE(out.ok());
  EXPECT_EQ(out->entry.llm_provider, "");
  EXPECT_EQ(out->entry.llm_model, "");
  EXPECT_FALSE(out->entry.llm_enabled);
  EXPECT_EQ(out->entry.prompt_used, "");
  EXPECT_EQ(out->cleanup_error, "");
}

// The failure is returned as text beside the entry, and the processed text falls back to the
// replacement text.
TEST(ReprocessTest, FailedCleanupIsReportedBesideTheEntry) {
  ReprocessRequest req = Request();
  req.llm_client = Failing("llm: down");
  auto out = ReprocessEntry(req);
  ASSERT_TRUE(out.ok());
  EXPECT_NE(out->cleanup_error, "");
  EXPECT_EQ(out->entry.processed_text, out->entry.replacement_text);
  EXPECT_FALSE(out->entry.llm_enabled);
  EXPECT_EQ(out->entry.llm_provider, "");
}

// With the mode list emptied, the manager resolves the explicit name among the built-in modes.
TEST(ReprocessTest, EmptyModeListLooksAmongTheBuiltInModes) {
  const mode::Mode builtin = mode::BuiltinModes().at(1);
  ReprocessRequest req = Request();
  req.modes.clear();
  req.selectors = {"explicit", builtin.name, "", "off"};
  auto opts = ResolveReprocessProcessingOptions(req);
  ASSERT_TRUE(opts.ok()) << opts.error().message();
  EXPECT_EQ(opts->mode.id, builtin.id);
  EXPECT_EQ(opts->mode.prompt, builtin.prompt);
}

// " MAIL " is trimmed and matches the mode named "Mail" regardless of case. Its current rules are
// taken, and its provenance comes from the package whose mode is named "mail".
TEST(ReprocessTest, ExplicitModeByNameIgnoringCaseWithItsPackage) {
  ReprocessRequest req = Request();
  req.selectors = {"explicit", " MAIL ", "current", "off"};
  auto opts = ResolveReprocessProcessingOptions(req);
  ASSERT_TRUE(opts.ok()) << opts.error().message();
  EXPECT_EQ(opts->mode.id, "mail");
  EXPECT_EQ(opts->mode.replacements, LiveMail().replacements);
  // A local mode named like a package's mode is recorded as that package's.
  EXPECT_EQ(opts->community_mode_package, (history::PackageRef{"mail-pkg", "Mail package", ""}));
}

// " ES " resolves to "es", and the expected raw text shows that the Spanish language engine ran on
// it.
TEST(ReprocessTest, LiveModeFollowingTheGlobalLanguageIsResolved) {
  mode::Mode spanish;
  spanish.id = "notes";
  spanish.name = "Notes";
  spanish.language = "global";
  ReprocessRequest req = Request();
  req.modes = {spanish};
  req.global_language = " ES ";
  req.entry.raw_text = "qué hora es?";
  req.selectors = {"current", "", "current", "off"};
  auto out = ReprocessEntry(req);
  ASSERT_TRUE(out.ok()) << out.error().message();
  EXPECT_EQ(out->entry.language, "es");
  EXPECT_EQ(out->entry.raw_text, "¿Qué hora es?");

  // "detect" becomes "auto", which runs no language engine.
  req.modes[0].language = "detect";
  out = ReprocessEntry(req);
  ASSERT_TRUE(out.ok());
  EXPECT_EQ(out->entry.language, "auto");
  EXPECT_EQ(out->entry.raw_text, "Qué hora es?");
}

// A set request time wins over the clock and comes back in UTC as the same instant.
TEST(ReprocessTest, NowFromTheRequestWinsOverTheClock) {
  ReprocessRequest req = Request();
  req.now = base::Date(2025, 1, 2, 3, 4, 5, 6, base::Location::kLocal);
  base::FakeClock clock;
  auto out = ReprocessEntry(req, clock);
  ASSERT_TRUE(out.ok());
  EXPECT_EQ(out->entry.timestamp, req.now);
  EXPECT_TRUE(out->entry.timestamp.IsUTC());
}

}  // namespace
}  // namespace talvor::processing
