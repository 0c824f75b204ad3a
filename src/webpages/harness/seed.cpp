/*
 * Seeds the harness's configuration and history. WriteSeedConfig writes a fresh config file with
 * the given model on its first line, followed by kConfigAfterModel. SeedHistory fills a log with
 * February dictations, a rule-changed entry and its reprocessed copy, a private collection entry,
 * March entries and two inbox captures. ClearHistory empties the tables a test can touch, so
 * SeedHistory can run again on the same log.
 */
#include "seed.h"

#include <array>
#include <fstream>
#include <string_view>
#include <tuple>

#include "base/time.h"
#include "history/collection.h"
#include "history/entry.h"
#include "history/log.h"
#include "sqldb/db.h"

namespace talvor::webharness {
namespace {

// The mode apps use the bundle identifiers of the fixture applications: notes matches
// com.example.notes, and mail matches org.example.browser together with a url_pattern.
constexpr std::string_view kConfigAfterModel =
    "language: de\n"
    "max_recording_seconds: 120\n"
    "modes:\n"
    "    - id: standard\n"
    "      name: Standard\n"
    "    - id: notes\n"
    "      name: Notes\n"
    "      language: en\n"
    "      translate: true\n"
    "      prompt: Write it as notes.\n"
    "      apps:\n"
    "        - bundle_id: com.example.notes\n"
    "    - id: mail\n"
    "      name: Mail\n"
    "      apps:\n"
    "        - bundle_id: org.example.browser\n"
    "          url_pattern: \"*.mail.example.com\"\n";

// Builds an entry at 12:<minute> UTC on the given month and day, with the same text as raw,
// replacement and processed text, German language and a 3000 ms duration; callers overwrite the
// fields that must differ.
history::Entry Make(std::string mode_id, std::string mode_name, std::string source,
                    std::string text, int month, int day, int minute) {
  history::Entry e;
  e.timestamp = base::Date(2026, month, day, 12, minute, 0, 0, base::Location::kUTC);
  e.mode_id = std::move(mode_id);
  e.mode_name = std::move(mode_name);
  e.source = std::move(source);
  e.raw_text = text;
  e.replacement_text = text;
  e.processed_text = std::move(text);
  e.language = "de";
  e.duration_ms = 3000;
  return e;
}

// Thirty-odd everyday dictations spread over February, for paging, filters and dates.
constexpr std::array<std::string_view, 32> kTopics = {
    "Call the plumber about the kitchen sink", "Draft agenda for the budget review",
    "Remember to water the plants",            "Flight to Lisbon leaves at nine",
    "Idea: a newsletter for the running club",  "Book the dentist for next week",
    "Summary of the design critique",          "Pick up the parcel at the post office",
    "Questions for the landlord",              "Quarterly numbers look better than planned",
    "Birthday present for Anna",               "Notes from the product sync",
    "Renew the car insurance",                 "Recipe: lentil soup with lemon",
    "Follow up with the recruiter",            "The printer on floor two is broken again",
    "Gym schedule for the spring",             "Reply to the school about the trip",
    "Interview feedback for the backend role", "List of books to read this year",
    "Send the invoice to the client",          "Thoughts on the onboarding flow",
    "Return the library books",                "Team offsite location options",
    "Fix the bike's rear brake",               "Podcast episode outline",
    "Grocery run: eggs, rice, tomatoes",       "Conference talk abstract",
    "Cancel the unused streaming plan",        "Weekly status for the steering group",
    "Garden plan for the balcony",             "Travel checklist for the weekend",
};

}  // namespace

// The file is truncated and rewritten whole; a failed open leaves the stream failed, so the flush
// check reports that too.
base::Error WriteSeedConfig(const std::string& path, const std::string& model) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << "model: " << model << "\n" << kConfigAfterModel;
  if (!out.flush()) return base::Error::New("harness: cannot write " + path);
  return {};
}

base::Error SeedHistory(history::Log& log) {
  // voice appears twice in the cycle, so 16 of the 32 February entries are voice dictations.
  const std::array<std::string_view, 4> sources = {"voice", "text", "transcribe", "voice"};
  const std::array<std::pair<std::string_view, std::string_view>, 3> modes = {
      {{"standard", "Standard"}, {"notes", "Notes"}, {"mail", "Mail"}}};
  // Entry i takes modes[i % 3], sources[i % 4], February day 1 + i % 27 and minute i: i = 5 gives
  // mail, text, day 6, minute 5, and i = 27 wraps back to day 1 at minute 27.
  for (std::size_t i = 0; i < kTopics.size(); ++i) {
    const auto& [id, name] = modes[i % modes.size()];
    history::Entry e = Make(std::string(id), std::string(name), std::string(sources[i % sources.size()]),
                            std::string(kTopics[i]), 2, 1 + static_cast<int>(i % 27), static_cast<int>(i));
    // The first failed insert stops seeding; entries already added stay in the log.
    if (auto added = log.AddEntry(e, 0); !added.ok()) return added.error();
  }

  // A dictation a global rule changed, and a reprocessed copy of it.
  history::Entry ruled = Make("standard", "Standard", "voice", "", 3, 1, 0);
  ruled.raw_text = "send it to gee mail today";
  ruled.replacement_text = ruled.processed_text = "send it to Gmail today";
  ruled.global_replacements = {{"gee mail", "Gmail", false}};
  auto ruled_id = log.AddEntry(ruled, 0);
  if (!ruled_id.ok()) return ruled_id.error();
  // The copy keeps the raw text, replacement text and rule, and is timed 11:30, half an hour
  // before the original's 12:00.
  history::Entry again = ruled;
  again.timestamp = base::Date(2026, 3, 1, 11, 30, 0, 0, base::Location::kUTC);
  again.processed_text = "Send it to Gmail today.";
  // Points at the id the log gave the original, which ties the copy to it.
  again.reprocessed_from_entry_id = *ruled_id;
  again.processing_version = 2;
  again.llm_enabled = true;
  again.llm_provider = "anthropic";
  again.llm_model = "claude-haiku";
  if (auto id = log.AddEntry(again, 0); !id.ok()) return id.error();

  // One entry of a private collection.
  history::CollectionInput journal;
  journal.name = "Journal";
  journal.description = "Personal notes";
  journal.is_private = true;
  auto journal_c = log.CreateCollection(journal);
  if (!journal_c.ok()) return journal_c.error();
  auto secret = log.AddEntry(Make("notes", "Notes", "text", "A private journal line", 3, 1, 5), 0);
  if (!secret.ok()) return secret.error();
  // AddItemsToCollection takes a list of ids, so the single entry is passed as a one-element
  // array.
  const std::int64_t secret_ids[] = {*secret};
  if (auto err = log.AddItemsToCollection(journal_c->id, secret_ids, "user").error) return err;

  // Entries on March 2 at five-minute steps; the last one's text is markup whose onerror handler
  // sets window.__injected if a page inserts it as HTML.
  const history::Entry entries[] = {
      Make("standard", "Standard", "voice", "Guten Morgen, das ist ein Test.", 3, 2, 0),
      Make("notes", "Notes", "text", "Shopping list: milk, bread", 3, 2, 5),
      Make("standard", "Standard", "transcribe", "Meeting transcript about the roadmap", 3, 2, 10),
      Make("standard", "Standard", "voice", "<img src=x onerror=\"window.__injected=1\"> markup", 3, 2, 15),
  };
  for (const history::Entry& e : entries) {
    if (auto id = log.AddEntry(e, 0); !id.ok()) return id.error();
  }
  // The second shares words and its mode with "Draft agenda for the budget review", so each is
  // related to the other.
  for (const auto& [id, name, text] : {std::tuple{"standard", "Standard", "Quick idea for later"},
                                       std::tuple{"notes", "Notes", "Ask Anna about the budget review"}}) {
    // These go through AddEntryToInbox instead of AddEntry, with source quick_capture, both at
    // 12:20 on March 2.
    if (auto added = log.AddEntryToInbox(Make(id, name, "quick_capture", text, 3, 2, 20), 0); !added.ok()) {
      return added.error();
    }
  }
  return {};
}

// One Exec runs the whole statement list and its error is returned as is; nothing is seeded here,
// so callers follow with SeedHistory.
base::Error ClearHistory(history::Log& log) {
  // Everything a test can add goes, the built-in collections stay; ids start again at 1.
  auto done = log.db().Exec(
      "DELETE FROM history_collections; DELETE FROM collection_rules;"
      " DELETE FROM collection_summaries; DELETE FROM semantic_documents;"
      " DELETE FROM semantic_collection_profiles; DELETE FROM collections WHERE is_builtin = 0;"
      " DELETE FROM transcriptions; DELETE FROM mode_snapshots; DELETE FROM replacement_snapshots;"
      " DELETE FROM sqlite_sequence;");
  return done.ok() ? base::Error() : done.error();
}

}  // namespace talvor::webharness
