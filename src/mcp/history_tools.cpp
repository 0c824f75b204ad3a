/*
 * Registers the history-reading MCP tools and holds the target resolution that deletion uses. Each
 * handler first builds the privacy filter from the config manager, so a mode made private takes
 * effect on the next call and the tools fail while only defaults load. It then reads through the
 * log's visible-only queries and formats the results with the entry view helpers. Handlers keep
 * raw pointers to the log and the manager, so both must outlive the server's tool table. Tools are
 * listed in the order they are added.
 */
#include "mcp/history_tools.h"

#include <limits>
#include <utility>
#include <vector>

#include "base/quote.h"
#include "base/time.h"
#include "history/date_range.h"
#include "history/entry_query.h"
#include "history/log.h"
#include "history/stats.h"
#include "mcp/entry_views.h"
#include "mcp/server.h"

namespace talvor::mcp {

namespace {

// The same message is used for ids that do not exist and for ids the filter hides, so a client
// cannot tell a private entry is there.
base::Error NotFound(std::int64_t id) { return base::Errorf("transcript {} not found", id); }

// Wraps the parser's message with the quoted input, e.g. "soon" gives: invalid range "soon":
// expected 'today', 'this_week', or 'YYYY-MM-DD/YYYY-MM-DD'.
base::Result<history::DateRange> ParseRange(std::string_view range) {
  auto parsed = history::ParseDateRange(range);
  if (!parsed.ok()) {
    return base::Errorf("invalid range {}: {}", base::Quote(range), parsed.error());
  }
  return parsed;
}

// A zero, negative or absent count falls back to the default of 10; anything above the int range
// is capped. 500 passes through unchanged and the store returns fewer if fewer entries are
// visible.
int ClampLimit(std::int64_t n) {
  if (n <= 0) return 10;
  if (n > std::numeric_limits<int>::max()) return std::numeric_limits<int>::max();
  return static_cast<int>(n);
}

// The view options go after the tool's own fields, in one unnamed root record.
Field WithViewArgs(std::vector<Field> fields) {
  AppendViewArgs(fields);
  return Record("", std::move(fields));
}

}  // namespace

base::Result<std::int64_t> resolveMCPTranscriptTargetID(history::Log& log, std::int64_t id,
                                                        bool latest,
                                                        const history::PrivacyFilter& filter) {
  // Checked first, so with latest set the id is ignored entirely, even a hidden or invalid one.
  if (latest) {
    // Newest first with limit 1 and offset 0; hidden entries that are newer are skipped by the
    // filter.
    TALVOR_ASSIGN_OR_RETURN(std::vector<history::Entry> newest,
                            log.ListFilteredVisible("", "", "", {}, {}, 1, 0, filter));
    // This also covers a history whose entries are all hidden, so their existence is not revealed.
    if (newest.empty()) return base::NewError("history is empty");
    return newest.front().id;
  }
  if (id > 0) {
    // False covers both an absent id and a hidden one, and both become the same not-found error.
    TALVOR_ASSIGN_OR_RETURN(bool visible, log.IsEntryVisible(id, filter));
    if (!visible) return NotFound(id);
    return id;
  }
  // Reached only for zero or negative ids without latest.
  return base::NewError("id must be a positive integer, or set latest=true");
}

base::Result<DeletedTarget> deleteMCPTranscriptTarget(history::Log& log, std::int64_t id,
                                                      bool latest,
                                                      const history::PrivacyFilter& filter) {
  // Resolution comes first, so a hidden or absent id never reaches Delete.
  TALVOR_ASSIGN_OR_RETURN(std::int64_t target,
                          resolveMCPTranscriptTargetID(log, id, latest, filter));
  // A false result is passed back, and the remove handler turns it into not-found.
  TALVOR_ASSIGN_OR_RETURN(bool deleted, log.Delete(target));
  return DeletedTarget{deleted, target};
}

// Describes the object the delete handler builds: the flag, then the id.
Field DeleteTranscriptResultRecord() {
  return Record("", {Boolean("deleted"), Integer("id")});
}

Field StatsRecord() {
  // Builds a fresh record on each call because mode_usage and source_usage each need their own
  // copy.
  auto breakdown = [] {
    return Record("", {Integer("count"), Integer("total_words"), Integer("total_duration_ms"),
                       Number("avg_duration_ms"), Number("avg_wpm"), Integer("time_saved_ms"),
                       Number("llm_change_rate"), Number("llm_skip_rate")});
  };
  Field quality = Record("", {Integer("count"), Number("avg_duration_ms"),
                              Number("llm_change_rate"), Number("llm_skip_rate")});
  // date_range is marked OmitEmpty, so all-time results have no such key.
  return Record("", {Integer("total_count"), Integer("total_words"),
                     Integer("total_duration_ms"), Number("avg_duration_ms"), Number("avg_wpm"),
                     Integer("time_saved_ms"), Map("languages", Integer("")),
                     Map("modes", Integer("")), Map("sources", Integer("")),
                     Map("mode_quality", std::move(quality)), Map("mode_usage", breakdown()),
                     Map("source_usage", breakdown()), OmitEmpty(String("date_range"))});
}

void registerHistoryListTools(Server& server, history::Log& log, config::Manager* manager) {
  history::Log* lg = &log;

  // Empty mode and source filter nothing. The tests show the store matching mode names and sources
  // without regard to case or surrounding blanks, and the store rejects unknown sources.
  ToolHandler recent = [lg, manager](const Args& args) -> base::Result<Value> {
    TALVOR_ASSIGN_OR_RETURN(history::PrivacyFilter filter, mcpPrivacyFilter(manager));
    TALVOR_ASSIGN_OR_RETURN(
        std::vector<history::Entry> entries,
        lg->ListFilteredVisible("", args.String("mode"), args.String("source"), {}, {},
                                ClampLimit(args.Int("n")), 0, filter));
    return listView(*lg, entries, ViewOptionsOf(args));
  };
  ToolHandler search = [lg, manager](const Args& args) -> base::Result<Value> {
    const std::string query = args.String("query");
    // Only the exact empty string short-cuts, and it does so before the filter is built, so it
    // answers even while defaults load. Blank-only queries go on to the store.
    if (query.empty()) return EmptyTranscriptList();
    TALVOR_ASSIGN_OR_RETURN(history::PrivacyFilter filter, mcpPrivacyFilter(manager));
    // Each word becomes a quoted prefix term, so the client's punctuation is never engine
    // syntax.
    TALVOR_ASSIGN_OR_RETURN(std::vector<history::Entry> entries,
                            lg->SearchVisible(history::BuildFTSQuery(query), filter));
    return listView(*lg, entries, ViewOptionsOf(args));
  };
  ToolHandler by_date = [lg, manager](const Args& args) -> base::Result<Value> {
    TALVOR_ASSIGN_OR_RETURN(history::PrivacyFilter filter, mcpPrivacyFilter(manager));
    // The filter comes first, so while defaults load its error wins over a bad range.
    TALVOR_ASSIGN_OR_RETURN(history::DateRange range, ParseRange(args.String("range")));
    TALVOR_ASSIGN_OR_RETURN(std::vector<history::Entry> entries,
                            lg->ByDateVisible(range.start, range.end, filter));
    return listView(*lg, entries, ViewOptionsOf(args));
  };

  server.AddTool({"get_recent_transcripts",
                  "Return the most recent transcriptions. Optionally filter by mode name and "
                  "source.",
                  WithViewArgs({Integer("n", "number of transcripts to return (default 10)"),
                                String("mode", "optional mode name filter"),
                                String("source", "optional source filter")}),
                  std::nullopt, recent});
  server.AddTool({"search_transcripts", "Full-text search across all transcriptions using FTS5.",
                  WithViewArgs({String("query", "full-text search query")}), std::nullopt,
                  search});
  server.AddTool(
      {"get_transcripts_by_date",
       "Filter transcriptions by date. Accepts 'today', 'this_week', or an ISO date range like "
       "'2026-04-01/2026-04-05'.",
       WithViewArgs({String("range", "'today', 'this_week', or ISO range 'YYYY-MM-DD/YYYY-MM-DD'")}),
       std::nullopt, by_date});
}

void registerHistoryEntryTools(Server& server, history::Log& log, config::Manager* manager) {
  history::Log* lg = &log;

  ToolHandler by_id = [lg, manager](const Args& args) -> base::Result<Value> {
    TALVOR_ASSIGN_OR_RETURN(history::PrivacyFilter filter, mcpPrivacyFilter(manager));
    const std::int64_t id = args.Int("id");
    // Any failure of the lookup, a store error included, is answered as not-found; ids of zero or
    // less also get not-found here, not the positive-integer message.
    base::Result<history::Entry> entry = lg->ByIDVisible(id, filter);
    if (!entry.ok()) return NotFound(id);
    return entryView(*lg, ViewOptionsOf(args), *entry);
  };
  ToolHandler remove = [lg, manager](const Args& args) -> base::Result<Value> {
    TALVOR_ASSIGN_OR_RETURN(history::PrivacyFilter filter, mcpPrivacyFilter(manager));
    TALVOR_ASSIGN_OR_RETURN(
        DeletedTarget done,
        deleteMCPTranscriptTarget(*lg, args.Int("id"), args.Bool("latest"), filter));
    // Resolution succeeded but the log reported no row removed.
    if (!done.deleted) return NotFound(done.id);
    Value out = Value::object();
    out["deleted"] = true;
    out["id"] = done.id;
    return out;
  };

  server.AddTool({"get_transcript_by_id", "Fetch a single transcription by its numeric ID.",
                  WithViewArgs({Integer("id", "transcript ID")}), std::nullopt, by_id});
  server.AddTool(
      {"delete_transcript",
       "Delete one saved transcript from local history. Deletion removes the history row, "
       "search index row, and unreferenced snapshots.",
       Record("", {Integer("id", "transcript ID to delete; omit when latest=true"),
                   Boolean("latest",
                           "delete the most recent history entry instead of a numeric ID")}),
       DeleteTranscriptResultRecord(), remove});
}

void registerHistoryStatsTool(Server& server, history::Log& log, config::Manager* manager) {
  history::Log* lg = &log;
  ToolHandler stats = [lg, manager](const Args& args) -> base::Result<Value> {
    TALVOR_ASSIGN_OR_RETURN(history::PrivacyFilter filter, mcpPrivacyFilter(manager));
    const std::string range_text = args.String("range");
    history::DateRange range;
    // An empty range keeps the default DateRange; the store gets both the text, which it echoes as
    // date_range, and the bounds.
    if (!range_text.empty()) {
      TALVOR_ASSIGN_OR_RETURN(range, ParseRange(range_text));
    }
    TALVOR_ASSIGN_OR_RETURN(
        history::Stats s,
        lg->StatsFilteredVisible(range_text, range.start, range.end, args.String("mode"),
                                 args.String("source"), filter));
    return history::ToJSON(s);
  };
  server.AddTool(
      {"get_transcript_stats",
       "Return aggregate statistics over transcription history: total count, total and average "
       "recording duration, breakdowns by language and mode, and per-mode quality signals "
       "(llm_change_rate, llm_skip_rate). Accepts optional range, mode, and source filters.",
       Record("", {String("range",
                          "optional — 'today', 'this_week', or ISO range "
                          "'YYYY-MM-DD/YYYY-MM-DD'; omit for all-time"),
                   String("mode", "optional mode name filter"),
                   String("source", "optional source filter")}),
       StatsRecord(), stats});
}

}  // namespace talvor::mcp
