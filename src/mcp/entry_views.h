#pragma once

// What MCP clients see of history entries: a compact view, a full view with the prompt used, a
// detailed view with the processing facts and stored snapshots, and a search-hit view with a
// short snippet. Also the privacy filter every history-reading tool builds per call.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "history/entry.h"
#include "history/privacy.h"
#include "history/related.h"
#include "history/semantic.h"
#include "mcp/schema.h"

namespace talvor::config {
class Manager;
}
namespace talvor::history {
class Log;
}

namespace talvor::mcp {

// Entry times as clients see them: RFC 3339 at whole seconds in the entry's own offset.
std::string MCPTime(const base::Time& t);

Value ToMCPEntry(const history::Entry& e);
Value ToMCPEntryFull(const history::Entry& e);
// prompt_used only with include_prompt; the snapshot objects keyed as the record fields.
Value ToMCPEntryDetailed(bool include_prompt, const history::ModeSnapshot& mode_snapshot,
                         const history::ReplacementSnapshot& replacement_snapshot,
                         const history::Entry& e);
Value ToJSON(const history::ModeSnapshot& s);
Value ToJSON(const history::ReplacementSnapshot& s);

struct Snippet {
  std::string text;
  bool truncated = false;
};

// White-space runs collapsed to one blank and the ends trimmed; then at most `limit`
// characters (code points, an invalid byte counting as one) with trailing blanks removed.
Snippet mcpSnippet(std::string_view text, int limit);

inline constexpr int kSearchSnippetLimit = 240;

// The search-hit view: the best text (processed, else replacement, else raw, each trimmed),
// its length in characters and a snippet of it.
Value ToMCPSearchEntry(const history::Entry& e);

// Related and semantic results with the entry as its search-hit view; the boosts, terms and
// reason are left out when empty.
Value ToMCPRelatedHistoryEntry(const history::RelatedHistoryEntry& r);
Value ToMCPSemanticRelatedHistoryEntry(const history::SemanticRelatedHistoryEntry& r);
Value ToMCPSemanticSearchResult(const history::SemanticSearchResult& r);

struct ViewOptions {
  bool include_prompt = false;
  bool include_snapshot = false;
};

// The view options of a tool's decoded arguments.
ViewOptions ViewOptionsOf(const Args& args);
// The two view option fields, appended after a tool's own arguments.
void AppendViewArgs(std::vector<Field>& fields);

// The detailed view when snapshots are asked for (either read failing fails the call), else the
// full view with the prompt, else the compact one.
base::Result<Value> entryView(history::Log& log, const ViewOptions& options,
                              const history::Entry& e);
// {"transcripts": [...], "count": n}, one view kind for all; the first failing entry fails all.
base::Result<Value> listView(history::Log& log, const std::vector<history::Entry>& entries,
                             const ViewOptions& options);
Value EmptyTranscriptList();

inline constexpr std::string_view kHistoryHiddenOnDefaults =
    "history is hidden while config.yaml is invalid and no last known good configuration was "
    "found; fix the file or run `talvor config repair`";

// The filter of the modes private right now (config.yaml re-read). Fails while the settings
// are the built-in defaults: the user's private modes are then unknown. Without a manager, the
// zero filter (private collections are still hidden).
base::Result<history::PrivacyFilter> mcpPrivacyFilter(config::Manager* manager);

}  // namespace talvor::mcp
