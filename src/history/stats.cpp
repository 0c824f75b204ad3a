/*
 * Builds usage statistics from history rows. StatsBuilder::Add folds each row into overall totals
 * and into per-mode and per-source accumulators. Finish, called once on an rvalue builder, turns
 * the sums into averages and breakdowns, stamps the date-range label and hands over the result.
 * ToJSON then writes the Stats as a JSON object with one nested object per map.
 */
#include "history/stats.h"

#include "base/strings.h"

namespace talvor::history {

using base::json::Value;

namespace {

// Time saved compares speaking with typing at this rate: 90 words take 90 × 60000 / 45 = 120000 ms
// to type, so a 30000 ms recording saves 90000 ms.
constexpr std::int64_t kTypingWordsPerMinute = 45;

template <class T, class F>
Value MapJSON(const std::map<std::string, T>& m, F to_json) {
  Value out = Value::object();
  // std::map iterates in key order, so keys are inserted in sorted order.
  for (const auto& [key, value] : m) out[key] = to_json(value);
  return out;
}

Value BreakdownJSON(const UsageBreakdown& u) {
  Value v = Value::object();
  v["count"] = u.count;
  v["total_words"] = u.total_words;
  v["total_duration_ms"] = u.total_duration_ms;
  v["avg_duration_ms"] = u.avg_duration_ms;
  v["avg_wpm"] = u.avg_wpm;
  v["time_saved_ms"] = u.time_saved_ms;
  v["llm_change_rate"] = u.llm_change_rate;
  v["llm_skip_rate"] = u.llm_skip_rate;
  return v;
}

Value QualityJSON(const ModeQuality& q) {
  Value v = Value::object();
  v["count"] = q.count;
  v["avg_duration_ms"] = q.avg_duration_ms;
  v["llm_change_rate"] = q.llm_change_rate;
  v["llm_skip_rate"] = q.llm_skip_rate;
  return v;
}

// The accumulator of a key, without making a string for keys already seen.
template <class M>
typename M::mapped_type& At(M& m, std::string_view key) {
  // Looking up by string_view needs a map whose comparator accepts it; a std::string key is built
  // only the first time a key is seen.
  auto it = m.find(key);
  if (it == m.end()) it = m.emplace(std::string(key), typename M::mapped_type{}).first;
  return it->second;
}

}  // namespace

Value ToJSON(const Stats& s) {
  auto count = [](int n) { return Value(n); };
  Value v = Value::object();
  v["total_count"] = s.total_count;
  v["total_words"] = s.total_words;
  v["total_duration_ms"] = s.total_duration_ms;
  v["avg_duration_ms"] = s.avg_duration_ms;
  v["avg_wpm"] = s.avg_wpm;
  v["time_saved_ms"] = s.time_saved_ms;
  v["languages"] = MapJSON(s.languages, count);
  v["modes"] = MapJSON(s.modes, count);
  v["sources"] = MapJSON(s.sources, count);
  v["mode_quality"] = MapJSON(s.mode_quality, QualityJSON);
  v["mode_usage"] = MapJSON(s.mode_usage, BreakdownJSON);
  v["source_usage"] = MapJSON(s.source_usage, BreakdownJSON);
  if (!s.date_range.empty()) v["date_range"] = s.date_range;
  return v;
}

std::string_view FinalOutputText(std::string_view raw, std::string_view replacement,
                                 std::string_view processed) {
  // Whitespace-only text counts as absent: processed "  ", replacement "Hi there" and raw "hi
  // there" give "Hi there".
  if (!base::TrimSpace(processed).empty()) return processed;
  if (!base::TrimSpace(replacement).empty()) return replacement;
  return raw;
}

int CountWords(std::string_view text) {
  return static_cast<int>(base::Fields(base::TrimSpace(text)).size());
}

void StatsBuilder::AddTo(Accum& a, int words, std::int64_t duration, std::int64_t saved,
                         const StatsRow& row) {
  ++a.count;
  a.total_words += words;
  // Duration, speaking words and time saved are summed only over rows with a positive duration.
  // Averages therefore cover timed rows alone, while count and total_words cover every row.
  if (duration > 0) {
    a.total_dur += duration;
    a.wpm_dur_ms += duration;
    ++a.dur_count;
    a.wpm_words += words;
    a.time_saved += saved;
  }
  // A row with a prompt counts as changed only when its processed text differs from its
  // replacement text. A row with a prompt and no change adds to neither counter, so the two rates
  // need not sum to 1.
  if (!row.prompt_used.empty()) {
    if (row.processed_text != row.replacement_text) ++a.llm_changed;
  } else {
    ++a.llm_skipped;
  }
}

void StatsBuilder::Add(const StatsRow& row) {
  const int words = CountWords(FinalOutputText(row.raw_text, row.replacement_text,
                                               row.processed_text));
  const std::int64_t duration = row.duration_ms;
  std::int64_t saved = 0;
  if (duration > 0) {
    const std::int64_t typing = words * 60000 / kTypingWordsPerMinute;
    // Saved time is never negative: a recording slower than typing saves 0.
    if (typing > duration) saved = typing - duration;
  }
  ++stats_.total_count;
  stats_.total_words += words;
  if (!row.mode_name.empty()) ++stats_.modes[std::string(row.mode_name)];
  if (!row.source.empty()) ++stats_.sources[std::string(row.source)];
  if (!row.language.empty()) ++stats_.languages[std::string(row.language)];
  if (duration > 0) {
    stats_.total_duration_ms += duration;
    stats_.time_saved_ms += saved;
    speaking_words_ += words;
    ++speaking_rows_;
  }
  if (!row.mode_name.empty()) AddTo(At(by_mode_, row.mode_name), words, duration, saved, row);
  if (!row.source.empty()) AddTo(At(by_source_, row.source), words, duration, saved, row);
}

UsageBreakdown StatsBuilder::Breakdown(const Accum& a) {
  UsageBreakdown u;
  u.count = static_cast<int>(a.count);
  u.total_words = static_cast<int>(a.total_words);
  u.total_duration_ms = a.total_dur;
  if (a.dur_count > 0) u.avg_duration_ms = double(a.total_dur) / double(a.dur_count);
  // Words per minute over timed rows only: 150 words across 60000 ms gives 150.
  if (a.wpm_dur_ms > 0) u.avg_wpm = double(a.wpm_words) / (double(a.wpm_dur_ms) / 60000.0);
  u.time_saved_ms = a.time_saved;
  if (a.count > 0) {
    u.llm_change_rate = double(a.llm_changed) / double(a.count);
    u.llm_skip_rate = double(a.llm_skipped) / double(a.count);
  }
  return u;
}

Stats StatsBuilder::Finish(std::string_view label) && {
  if (speaking_rows_ > 0) {
    // Rows without a duration count in total_count but not in this average.
    stats_.avg_duration_ms = double(stats_.total_duration_ms) / double(speaking_rows_);
  }
  if (stats_.total_duration_ms > 0) {
    stats_.avg_wpm = double(speaking_words_) / (double(stats_.total_duration_ms) / 60000.0);
  }
  for (const auto& [name, a] : by_mode_) {
    UsageBreakdown u = Breakdown(a);
    // mode_quality repeats a subset of each mode's breakdown.
    stats_.mode_quality[name] =
        ModeQuality{u.count, u.avg_duration_ms, u.llm_change_rate, u.llm_skip_rate};
    stats_.mode_usage[name] = u;
  }
  for (const auto& [name, a] : by_source_) stats_.source_usage[name] = Breakdown(a);
  stats_.date_range = std::string(label);
  return std::move(stats_);
}

}  // namespace talvor::history
