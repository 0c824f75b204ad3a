/*
 * Builds an encrypted history for benchmarks inside a throwaway HOME. A temporary directory is
 * made, HOME and XDG_DATA_HOME are pointed at it, and the history is opened there. The key is then
 * read from the default key store, and in one transaction each of four modes gets a mode snapshot
 * and a replacement snapshot. The entries that follow take their texts from a fixed word list with
 * a generator seeded from the options, so equal options give equal texts. Any failure aborts with
 * a message, and the destructor closes the log before deleting the directory.
 */
#include "history_fixture.h"

#include <stdlib.h>

#include <array>
#include <cstdio>
#include <filesystem>

#include "base/strings.h"
#include "history/entry_query.h"
#include "history/key_store.h"
#include "history/snapshots.h"

namespace talvor::benchfix {

namespace {

// This aborts instead of returning, so a caller never holds a half-built fixture. The error is
// appended only when it is set.
[[noreturn]] void Die(const std::string& what, const base::Error& err = {}) {
  std::fprintf(stderr, "history fixture: %s%s%s\n", what.c_str(), err ? ": " : "",
               err ? err.message().c_str() : "");
  std::abort();
}

std::string MakeTempHome() {
  std::string pattern = (std::filesystem::temp_directory_path() / "talvor-bench-XXXXXX").string();
  // mkdtemp replaces the trailing XXXXXX inside the string's own buffer, so `pattern` comes back
  // as the new directory's path.
  if (::mkdtemp(pattern.data()) == nullptr) Die("cannot make a temporary directory");
  return pattern;
}

}  // namespace

HistoryFixture::~HistoryFixture() {
  // The log is closed, with its result ignored, and released before its files are removed from
  // under it.
  if (log) (void)log->Close();
  log.reset();
  std::error_code ec;
  if (!home.empty()) std::filesystem::remove_all(home, ec);
}

const std::vector<std::string>& FixtureWords() {
  static const std::vector<std::string> words = [] {
    std::vector<std::string> out;
    // The list is split on whitespace once, and its order is kept, which makes a given seed pick
    // the same words on every run.
    for (std::string_view w : base::Fields(
             "the a and to of in that is for it on with as this was be at by we not you are "
             "from or have an they which one all were there what so can if out about more when "
             "up time some into them other then now only its over also back after use two how "
             "our work first well way even new want because any these give day most us budget "
             "meeting project report customer release design review plan team quarter numbers "
             "export sync engine pricing dashboard notes onboarding feature bug fix deploy "
             "server client database query index search history collection inbox rule mode "
             "prompt vocabulary language model audio transcript summary draft email letter call "
             "schedule monday tuesday friday morning evening weekend travel hotel flight ticket "
             "invoice payment contract lawyer doctor appointment recipe dinner garden house "
             "school homework music guitar piano concert movie book chapter story idea "
             "question answer problem solution test result metric growth revenue cost hire "
             "interview offer salary office remote laptop phone battery screen keyboard "
             "hello world thanks please sorry great good bad quick slow big small")) {
      out.emplace_back(w);
    }
    return out;
  }();
  return words;
}

std::string FixtureText(std::mt19937& rng, int words) {
  const std::vector<std::string>& list = FixtureWords();
  // Indices are picked uniformly over the whole list, both ends included.
  std::uniform_int_distribution<std::size_t> pick(0, list.size() - 1);
  std::string out;
  // The reserve assumes about 8 bytes per word, separator included. It is only a hint, and longer
  // texts still grow.
  out.reserve(static_cast<std::size_t>(words) * 8);
  for (int i = 0; i < words; ++i) {
    if (i > 0) out += ' ';
    out += list[pick(rng)];
  }
  return out;
}

std::unique_ptr<HistoryFixture> BuildHistoryFixture(const FixtureOptions& options) {
  auto fx = std::make_unique<HistoryFixture>();
  fx->home = MakeTempHome();
  // Before anything opens: the credential store and data directory follow these.
  ::setenv("HOME", fx->home.c_str(), 1);
  ::setenv("XDG_DATA_HOME", (fx->home + "/.local/share").c_str(), 1);
  fx->data_dir = fx->home + "/data";

  auto log = history::Open(fx->data_dir);
  if (!log.ok()) Die("open", log.error());
  fx->log = std::move(log).value();
  fx->db_path = fx->log->path();
  // The key is read from the store under the redirected HOME, so a second connection, such as the
  // shell, can open the same file.
  auto key = history::DefaultHistoryKeyStore().Get();
  if (!key.ok()) Die("read the key", key.error());
  fx->key_hex = *key;

  std::mt19937 rng(options.seed);
  const std::array<std::string_view, 4> modes = {"Default", "Email", "Notes", "Code"};
  const std::array<std::string_view, 4> sources = {"voice", "text", "transcribe",
                                                   "quick_capture"};
  const base::Time newest = base::Date(2026, 3, 1, 0, 0, 0, 0, base::Location::kUTC);
  base::Error err = fx->log->db().InTx([&](sqldb::Tx& tx) -> base::Error {
    // Indexed like `modes`, so entry i uses the snapshot ids of mode i % 4.
    std::array<std::int64_t, 4> mode_ids{}, rule_ids{};
    for (std::size_t m = 0; m < modes.size(); ++m) {
      history::ModeSnapshot ms;
      ms.mode_name = std::string(modes[m]);
      ms.language = "en";
      ms.vocabulary = {"Talvor", std::string(modes[m])};
      TALVOR_ASSIGN_OR_RETURN(history::ModeSnapshot stored,
                              history::FetchOrCreateModeSnapshotTx(tx, ms));
      mode_ids[m] = stored.id;
      history::ReplacementSnapshot rs;
      // The replacement snapshot is tied to the stored snapshot's mode_id, not to its row id. The
      // row id is what entries reference.
      rs.mode_id = stored.mode_id;
      rs.global_replacements = {{"teh", "the", false}};
      TALVOR_ASSIGN_OR_RETURN(history::ReplacementSnapshot rules,
                              history::FetchOrCreateReplacementSnapshotTx(tx, rs));
      rule_ids[m] = rules.id;
    }
    for (int i = 0; i < options.entries; ++i) {
      // Modes cycle with every entry, while sources change every four entries. Entries 0–3 are
      // voice and 4–7 are text, and the pattern repeats every 16.
      const std::size_t m = static_cast<std::size_t>(i) % modes.size();
      const std::string text = FixtureText(rng, options.words_per_text);
      // Entry i is i minutes older than `newest`, so entry 0 is the newest and entry 5 is five
      // minutes before it.
      const std::string stamp = history::StoredTime(newest.Add(-i * base::kMinute));
      auto r = tx.Exec(
          "INSERT INTO transcriptions (timestamp, source, raw_text, replacement_text, "
          "processed_text, duration_ms, language, mode_snapshot_id, replacement_snapshot_id) "
          "VALUES (?, ?, ?, ?, ?, ?, 'en', ?, ?)",
          stamp, sources[static_cast<std::size_t>(i / 4) % sources.size()], text, text, text,
          10000 + (i % 50) * 1000, mode_ids[m], rule_ids[m]);
      if (!r.ok()) return r.error();
    }
    return {};
  });
  if (err) Die("write entries", err);
  return fx;
}

}  // namespace talvor::benchfix
