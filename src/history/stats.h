#pragma once

// Usage statistics over entries: counts, words, speaking speed and the typing time saved
// against a baseline of 45 words per minute, in total and per mode name and source.

#include <cstdint>
#include <map>
#include <string>
#include <string_view>

#include "base/json.h"

namespace talvor::history {

struct UsageBreakdown {
  int count = 0;
  int total_words = 0;
  std::int64_t total_duration_ms = 0;
  double avg_duration_ms = 0;
  double avg_wpm = 0;
  std::int64_t time_saved_ms = 0;
  double llm_change_rate = 0;
  double llm_skip_rate = 0;

  bool operator==(const UsageBreakdown&) const = default;
};

struct ModeQuality {
  int count = 0;
  double avg_duration_ms = 0;
  double llm_change_rate = 0;
  double llm_skip_rate = 0;

  bool operator==(const ModeQuality&) const = default;
};

struct Stats {
  int total_count = 0;
  int total_words = 0;
  std::int64_t total_duration_ms = 0;
  double avg_duration_ms = 0;
  double avg_wpm = 0;
  std::int64_t time_saved_ms = 0;
  std::map<std::string, int> languages;
  std::map<std::string, int> modes;
  std::map<std::string, int> sources;
  std::map<std::string, ModeQuality> mode_quality;
  std::map<std::string, UsageBreakdown> mode_usage;
  std::map<std::string, UsageBreakdown> source_usage;
  std::string date_range;  // the caller's label; left out of JSON when empty

  bool operator==(const Stats&) const = default;
};

// The JSON keys "total_count" ... "date_range"; maps are always objects.
base::json::Value ToJSON(const Stats& stats);

// The processed text when it is non-blank, else the replacement text when that is, else raw.
std::string_view FinalOutputText(std::string_view raw, std::string_view replacement,
                                 std::string_view processed);
// White-space separated fields of the text.
int CountWords(std::string_view text);

// One entry as the statistics read it.
struct StatsRow {
  std::string_view mode_name;
  std::string_view source;
  std::string_view language;
  std::int64_t duration_ms = 0;
  std::string_view raw_text;
  std::string_view replacement_text;
  std::string_view processed_text;
  std::string_view prompt_used;
};

// Adds rows one at a time, then gives the statistics.
class StatsBuilder {
 public:
  void Add(const StatsRow& row);
  history::Stats Finish(std::string_view label) &&;

 private:
  struct Accum {
    std::int64_t count = 0, total_words = 0, total_dur = 0, dur_count = 0, wpm_words = 0,
                 wpm_dur_ms = 0, time_saved = 0, llm_changed = 0, llm_skipped = 0;
  };
  static void AddTo(Accum& a, int words, std::int64_t duration, std::int64_t saved,
                    const StatsRow& row);
  static UsageBreakdown Breakdown(const Accum& a);

  history::Stats stats_;
  std::int64_t speaking_words_ = 0;
  std::int64_t speaking_rows_ = 0;
  std::map<std::string, Accum, std::less<>> by_mode_;
  std::map<std::string, Accum, std::less<>> by_source_;
};

}  // namespace talvor::history
