#pragma once

// The history-reading tools: recent entries, full-text search, entries by date, one entry by
// id, deleting one entry, and statistics. Every one of them builds the privacy filter first
// and reads only the privacy-filtered views of the history.

#include <cstdint>

#include "base/result.h"
#include "history/privacy.h"
#include "mcp/schema.h"

namespace talvor::config {
class Manager;
}
namespace talvor::history {
class Log;
}

namespace talvor::mcp {

class Server;

// The entry a tool acts on: the newest visible one with `latest` (id ignored), else the visible
// entry `id`. Errors: "history is empty", "transcript N not found", "id must be a positive
// integer, or set latest=true"; store errors are passed on.
base::Result<std::int64_t> resolveMCPTranscriptTargetID(history::Log& log, std::int64_t id,
                                                        bool latest,
                                                        const history::PrivacyFilter& filter);

struct DeletedTarget {
  bool deleted = false;
  std::int64_t id = 0;
};
// Resolves the target, then deletes it with its search row, memberships and unused snapshots.
base::Result<DeletedTarget> deleteMCPTranscriptTarget(history::Log& log, std::int64_t id,
                                                      bool latest,
                                                      const history::PrivacyFilter& filter);

// Output descriptors of the delete result and of the statistics.
Field DeleteTranscriptResultRecord();
Field StatsRecord();

// get_recent_transcripts, search_transcripts and get_transcripts_by_date.
void registerHistoryListTools(Server& server, history::Log& log, config::Manager* manager);
// get_transcript_by_id and delete_transcript.
void registerHistoryEntryTools(Server& server, history::Log& log, config::Manager* manager);
// get_transcript_stats.
void registerHistoryStatsTool(Server& server, history::Log& log, config::Manager* manager);

}  // namespace talvor::mcp
