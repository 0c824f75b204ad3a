/*
 * Fakes the recogniser bridge. All state lives in one Shared block behind a single mutex, and the
 * bridge, its models and their contexts each hold a shared_ptr to it. Load creates a model and
 * counts it, the model's destructor counts the free, and NewContext hands out contexts. Each
 * context's Run records its parameters, waits while blocked, and then takes the next scripted
 * answer. FromJSON builds a recogniser from a file's contents by calling the same scripting
 * setters a test would.
 */
#include "testing/scripted_recogniser.h"

#include <chrono>
#include <fstream>
#include <sstream>

#include "base/json_decode.h"
#include "base/json_reader.h"

namespace talvor::testing {

// The set KnownLanguage checks unless SetLanguages or the file's "languages" key replaces it.
const std::vector<std::string> kDefaultLanguages = {
    "en", "zh", "de", "es", "ru", "ko", "fr", "ja", "pt", "tr", "pl", "ca", "nl", "ar", "sv",
    "it", "id", "hi", "fi", "vi", "he", "uk", "el", "ms", "cs", "ro", "da", "hu", "ta", "no",
    "th", "ur", "hr", "bg", "lt", "la", "cy", "sk", "te", "fa", "lv", "bn", "sr", "az", "sl",
    "et", "mk", "is", "hy", "ne", "mn", "bs", "kk", "sq", "sw", "gl", "mr", "pa", "si", "km",
    "af", "ka", "be", "gu", "am", "yi", "lo", "uz", "fo", "ht", "ps", "tk", "mt", "sa", "lb",
    "my", "bo", "tl", "mg", "as", "tt", "ln", "ha", "ba", "jw", "su", "yue"};

// Held through shared_ptr, so models and contexts that outlive the ScriptedRecogniser still have
// valid state.
struct ScriptedRecogniser::Shared {
  mutable std::mutex mu;
  std::condition_variable cv;
  std::vector<ScriptedAnswer> answers;
  size_t next_answer = 0;
  bool multilingual = true;
  // std::less<> allows lookup by string_view without building a std::string first.
  std::set<std::string, std::less<>> languages{kDefaultLanguages.begin(), kDefaultLanguages.end()};
  std::string load_error;
  std::string context_error;
  bool blocked = false;
  // Counts runs from the moment they are recorded until they take their answer, including any time
  // spent blocked.
  int running = 0;
  int loads = 0;
  int frees = 0;
  bool suppressed = false;
  std::vector<RecordedRun> runs;
  std::vector<std::string> events;

  // The caller must hold mu. With two answers, the calls use index 0, then 1, then min(2,1)=1
  // again, so the last answer repeats. With no answers it returns a default, which is a success
  // with no segments.
  ScriptedAnswer NextAnswerLocked() {
    if (answers.empty()) return {};
    const ScriptedAnswer& a = answers[std::min(next_answer, answers.size() - 1)];
    if (next_answer < answers.size()) ++next_answer;
    return a;
  }
};

namespace {

class ScriptedContext final : public transcribe::RecogContext {
 public:
  ScriptedContext(std::shared_ptr<ScriptedRecogniser::Shared> shared, std::string path)
      : shared_(std::move(shared)), path_(std::move(path)) {}

  // Records the run, then signals cv so that WaitRunning can see the new count, then waits while
  // blocked.
  base::Error Run(std::span<const float> samples, const transcribe::RecogParams& params) override {
    ScriptedAnswer answer;
    {
      std::unique_lock lock(shared_->mu);
      shared_->runs.push_back(RecordedRun{path_, samples.size(), params.language,
                                          params.translate, params.prompt, params.threads,
                                          static_cast<bool>(params.progress)});
      shared_->events.push_back("run " + path_);
      ++shared_->running;
      shared_->cv.notify_all();
      // The wait releases mu, so Unblock and other runs can make progress while this run is held.
      shared_->cv.wait(lock, [&] { return !shared_->blocked; });
      --shared_->running;
      answer = shared_->NextAnswerLocked();
    }
    // The progress calls happen after the lock is released, so a callback may call back into the
    // recogniser without deadlocking.
    if (params.progress) {
      for (int p : answer.progress) params.progress(p);
    }
    if (!answer.error.empty()) return base::NewError(answer.error);
    segments_ = std::move(answer.segments);
    return {};
  }

  std::vector<transcribe::RecogSegment> Segments() const override { return segments_; }

 private:
  std::shared_ptr<ScriptedRecogniser::Shared> shared_;
  std::string path_;
  std::vector<transcribe::RecogSegment> segments_;
};

class ScriptedModel final : public transcribe::RecogModel {
 public:
  ScriptedModel(std::shared_ptr<ScriptedRecogniser::Shared> shared, std::string path,
                bool multilingual)
      : shared_(std::move(shared)), path_(std::move(path)), multilingual_(multilingual) {}
  // Each model destroyed counts as one free, and this is what live_models reports against loads.
  ~ScriptedModel() override {
    std::lock_guard lock(shared_->mu);
    ++shared_->frees;
    shared_->events.push_back("free " + path_);
  }

  bool Multilingual() const override { return multilingual_; }

  // context_error is read on each call, so FailNewContext also affects models loaded earlier.
  base::Result<std::unique_ptr<transcribe::RecogContext>> NewContext() override {
    std::lock_guard lock(shared_->mu);
    if (!shared_->context_error.empty()) return base::NewError(shared_->context_error);
    return std::unique_ptr<transcribe::RecogContext>(
        std::make_unique<ScriptedContext>(shared_, path_));
  }

 private:
  std::shared_ptr<ScriptedRecogniser::Shared> shared_;
  std::string path_;
  bool multilingual_;
};

}  // namespace

ScriptedRecogniser::ScriptedRecogniser() : shared_(std::make_shared<Shared>()) {}

// Unblocks any runs still held, so they do not wait forever once the recogniser is gone.
ScriptedRecogniser::~ScriptedRecogniser() { Unblock(); }

base::Result<std::unique_ptr<ScriptedRecogniser>> ScriptedRecogniser::FromFile(
    const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return base::NewError("scripted recogniser: cannot read " + path);
  std::ostringstream text;
  text << in.rdbuf();
  auto r = FromJSON(text.str());
  // The wrap adds the path, so a parse error names the file it came from.
  if (!r.ok()) return base::Wrap(r.error(), "scripted recogniser: " + path);
  return r;
}

base::Result<std::unique_ptr<ScriptedRecogniser>> ScriptedRecogniser::FromJSON(
    std::string_view text) {
  auto value = base::json::Parse(text);
  if (!value.ok()) return value.error();
  // Local mirrors of the answer types that the reader fills field by field, then converted once
  // parsing has succeeded.
  struct Segment {
    int64_t t0 = 0;
    int64_t t1 = 0;
    std::string text;
  };
  struct Answer {
    std::vector<Segment> segments;
    std::vector<int> progress;
    std::string error;
  };
  bool multilingual = true;
  std::optional<std::vector<std::string>> languages;
  std::string load_error;
  std::string context_error;
  std::vector<Answer> answers;

  base::json::ObjectReader r(*value, "ScriptedRecogniser");
  r.Field("multilingual", multilingual);
  r.Field("languages", languages);
  r.Field("load_error", load_error);
  r.Field("context_error", context_error);
  r.Records("answers", "ScriptedAnswer", answers, [](base::json::ObjectReader& item, Answer& a) {
    item.Records("segments", "RecogSegment", a.segments,
                 [](base::json::ObjectReader& seg, Segment& s) {
                   seg.Field("t0", s.t0);
                   seg.Field("t1", s.t1);
                   seg.Field("text", s.text);
                 });
    item.Field("progress", a.progress);
    item.Field("error", a.error);
  });
  // Nothing is built unless the whole document read successfully.
  TALVOR_RETURN_IF_ERROR(r.Finish());

  auto out = std::make_unique<ScriptedRecogniser>();
  out->SetMultilingual(multilingual);
  // A missing key keeps the defaults. An empty list leaves no language known at all.
  if (languages) out->SetLanguages({languages->begin(), languages->end()});
  // An empty text clears the failure, so these two calls are harmless when the keys are absent.
  out->FailLoad(load_error);
  out->FailNewContext(context_error);
  for (Answer& a : answers) {
    ScriptedAnswer sa;
    for (Segment& s : a.segments) sa.segments.push_back({s.t0, s.t1, std::move(s.text)});
    sa.progress = std::move(a.progress);
    sa.error = std::move(a.error);
    out->AddAnswer(std::move(sa));
  }
  return out;
}

void ScriptedRecogniser::AddAnswer(ScriptedAnswer answer) {
  std::lock_guard lock(shared_->mu);
  shared_->answers.push_back(std::move(answer));
}

void ScriptedRecogniser::AddText(std::string text) {
  ScriptedAnswer a;
  // The segment spans 0 to 100 hundredths of a second, which is one second.
  a.segments.push_back({0, 100, std::move(text)});
  AddAnswer(std::move(a));
}

void ScriptedRecogniser::SetMultilingual(bool multilingual) {
  std::lock_guard lock(shared_->mu);
  shared_->multilingual = multilingual;
}

void ScriptedRecogniser::SetLanguages(std::set<std::string> codes) {
  std::lock_guard lock(shared_->mu);
  shared_->languages = {codes.begin(), codes.end()};
}

void ScriptedRecogniser::FailLoad(std::string message) {
  std::lock_guard lock(shared_->mu);
  shared_->load_error = std::move(message);
}

void ScriptedRecogniser::FailNewContext(std::string message) {
  std::lock_guard lock(shared_->mu);
  shared_->context_error = std::move(message);
}

void ScriptedRecogniser::Block() {
  std::lock_guard lock(shared_->mu);
  shared_->blocked = true;
}

void ScriptedRecogniser::Unblock() {
  std::lock_guard lock(shared_->mu);
  shared_->blocked = false;
  shared_->cv.notify_all();
}

// Returns the predicate's value. A run drops out of the count once it takes its answer, so an
// unblocked run may finish before this thread checks.
bool ScriptedRecogniser::WaitRunning(int count, base::Duration timeout) {
  std::unique_lock lock(shared_->mu);
  return shared_->cv.wait_for(lock, timeout.ToChrono(),
                              [&] { return shared_->running >= count; });
}

int ScriptedRecogniser::loads() const {
  std::lock_guard lock(shared_->mu);
  return shared_->loads;
}

int ScriptedRecogniser::frees() const {
  std::lock_guard lock(shared_->mu);
  return shared_->frees;
}

int ScriptedRecogniser::live_models() const {
  std::lock_guard lock(shared_->mu);
  // The number of models loaded and not yet destroyed.
  return shared_->loads - shared_->frees;
}

bool ScriptedRecogniser::suppressed() const {
  std::lock_guard lock(shared_->mu);
  return shared_->suppressed;
}

std::vector<RecordedRun> ScriptedRecogniser::runs() const {
  std::lock_guard lock(shared_->mu);
  return shared_->runs;
}

std::vector<std::string> ScriptedRecogniser::events() const {
  std::lock_guard lock(shared_->mu);
  return shared_->events;
}

base::Result<std::unique_ptr<transcribe::RecogModel>> ScriptedRecogniser::Load(
    const std::string& path) {
  std::lock_guard lock(shared_->mu);
  // A failed load is neither counted nor logged as an event.
  if (!shared_->load_error.empty()) return base::NewError(shared_->load_error);
  ++shared_->loads;
  shared_->events.push_back("load " + path);
  // The multilingual flag is copied into each model at load time, so a later SetMultilingual does
  // not change models already loaded.
  return std::unique_ptr<transcribe::RecogModel>(
      std::make_unique<ScriptedModel>(shared_, path, shared_->multilingual));
}

bool ScriptedRecogniser::KnownLanguage(std::string_view code) const {
  std::lock_guard lock(shared_->mu);
  return shared_->languages.find(code) != shared_->languages.end();
}

// Only sets a flag for the test to read back through suppressed().
void ScriptedRecogniser::SuppressLogs() {
  std::lock_guard lock(shared_->mu);
  shared_->suppressed = true;
}

}  // namespace talvor::testing
