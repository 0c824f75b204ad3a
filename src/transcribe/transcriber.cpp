/*
 * Wraps one recogniser model behind RuntimeModel, keeping all state in a shared State under one
 * mutex. Loads go through the bridge after a stat of the path. An idle timer unloads the model
 * once no session is open and the timeout is nonzero, and a sequence number turns older timer
 * callbacks into no-ops. AcquireSession stops the timer, while release, reload, swap and each run
 * rearm it. Runs hold the mutex, so transcriptions on one Transcriber happen one at a time.
 */
#include "transcribe/transcriber.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "base/log.h"
#include "base/oserror.h"
#include "base/quote.h"
#include "base/strings.h"
#include "logsafe/logsafe.h"
#include "transcribe/join.h"

namespace talvor::transcribe {

struct Transcriber::State {
  RecogBridge* bridge = nullptr;
  base::TimerFactory* timers = nullptr;
  // Lets timer callbacks reach the state without keeping it alive; New sets it before any timer is
  // armed.
  std::weak_ptr<State> self;

  mutable std::mutex mu;
  std::unique_ptr<RecogModel> model;
  std::string modelPath;
  base::Duration timeout;
  std::unique_ptr<base::Timer> timer;
  // Raised on every stop and every arm; a callback unloads only while its captured number is still
  // current.
  uint64_t seq = 0;
  int64_t activeSessions = 0;

  // The file must exist before the recogniser sees it. The bare reason is kept, not the OS
  // error's text, which would carry the full path into messages that show only its label.
  base::Result<std::unique_ptr<RecogModel>> Load(const std::string& path) const {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return base::ErrnoError(errno);
    return bridge->Load(path);
  }

  void StopTimerLocked() {
    if (timer) {
      timer->Stop();
      timer.reset();
    }
    // Raised even when there is no timer, so a callback that already fired and is waiting on mu
    // finds its number stale.
    ++seq;
  }

  void ResetTimerLocked() {
    // A zero timeout means never unload, and open sessions or a missing model also leave the timer
    // off.
    if (activeSessions != 0 || !model || timeout.ns == 0) {
      StopTimerLocked();
      return;
    }
    StopTimerLocked();
    // For example, with seq at 4 the stop makes it 5 and this timer takes 6; any later stop moves
    // past 6, so its callback does nothing.
    const uint64_t s = ++seq;
    std::weak_ptr<State> weak = self;
    timer = timers->AfterFunc(timeout, [weak, s] {
      if (auto st = weak.lock()) st->UnloadIfSeq(s);
    });
  }

  void UnloadIfSeq(uint64_t s) {
    std::lock_guard lock(mu);
    // These are checked again under the lock, since a session may have opened after the timer
    // fired.
    if (s != seq || !model || activeSessions != 0) return;
    model.reset();
    timer.reset();
    base::Logf("transcribe: model unloaded after {} idle", timeout);
  }
};

base::Result<std::unique_ptr<Transcriber>> Transcriber::New(const std::string& path,
                                                            base::Duration timeout,
                                                            TranscriberOptions options) {
  auto state = std::make_shared<State>();
  state->bridge = options.bridge ? options.bridge : &DefaultBridge();
  state->timers = options.timers ? options.timers : &base::SystemTimers();
  state->self = state;
  auto model = state->Load(path);
  if (!model.ok()) {
    return base::Errorf("transcribe: load model {}: {}", logsafe::Path(path), model.error());
  }
  std::lock_guard lock(state->mu);
  state->model = std::move(model).value();
  state->modelPath = path;
  state->timeout = timeout;
  state->ResetTimerLocked();
  return std::unique_ptr<Transcriber>(new Transcriber(std::move(state)));
}

Transcriber::~Transcriber() { Close(); }

// Counts the session even when the model is unloaded, so the timer stays off while the caller
// reloads.
bool Transcriber::AcquireSession() {
  std::lock_guard lock(state_->mu);
  ++state_->activeSessions;
  state_->StopTimerLocked();
  return state_->model != nullptr;
}

void Transcriber::ReleaseSession() {
  std::lock_guard lock(state_->mu);
  if (state_->activeSessions <= 0) return;
  --state_->activeSessions;
  state_->ResetTimerLocked();
}

base::Error Transcriber::EnsureLoaded() {
  std::lock_guard lock(state_->mu);
  // The whole reload holds the lock, so concurrent callers load once and the later ones find the
  // model present.
  if (state_->model) return {};
  const std::string label = logsafe::Path(state_->modelPath);
  base::Logf("transcribe: reloading model {} after idle unload", label);
  auto model = state_->Load(state_->modelPath);
  if (!model.ok()) return base::Errorf("transcribe: reload {}: {}", label, model.error());
  state_->model = std::move(model).value();
  state_->ResetTimerLocked();
  return {};
}

bool Transcriber::IsLoaded() const {
  std::lock_guard lock(state_->mu);
  return state_->model != nullptr;
}

void Transcriber::SetTimeout(base::Duration timeout) {
  std::lock_guard lock(state_->mu);
  state_->timeout = timeout;
  if (state_->model) {
    state_->ResetTimerLocked();
  } else {
    state_->StopTimerLocked();
  }
}

// The load runs with the lock held and the timer stopped; if it fails, the old model and path
// stay.
base::Error Transcriber::Swap(const std::string& path) {
  std::lock_guard lock(state_->mu);
  state_->StopTimerLocked();
  auto model = state_->Load(path);
  if (!model.ok()) {
    return base::Errorf("transcribe: swap model {}: {}", logsafe::Path(path), model.error());
  }
  // Both models are in memory for a moment: the old one is freed only once the new one works.
  std::unique_ptr<RecogModel> old = std::exchange(state_->model, std::move(model).value());
  old.reset();
  state_->modelPath = path;
  state_->ResetTimerLocked();
  return {};
}

void Transcriber::Close() {
  std::lock_guard lock(state_->mu);
  // The path is kept, so EnsureLoaded can load the model again after a Close.
  state_->StopTimerLocked();
  state_->model.reset();
}

base::Result<std::string> Transcriber::Transcribe(const TranscribeRequest& req) {
  auto res = TranscribeDetailed(req);
  if (!res.ok()) return std::move(res).error();
  return std::move(res->Text);
}

namespace {

// The code handed to the recogniser, or why the model cannot take the language. A model that
// is not multilingual still transcribes English, and takes detection as English.
base::Result<std::string> ChooseLanguage(const std::string& requested, const RecogModel& model,
                                         const RecogBridge& bridge) {
  // An empty request on an English-only model becomes en, while fr is refused there; on a
  // multilingual model, auto passes through and other codes must be known to the bridge.
  std::string lang = requested.empty() ? "auto" : requested;
  if (!model.Multilingual()) {
    if (lang == "auto" || lang == "en") return std::string("en");
    return base::NewError("model is not multilingual");
  }
  if (lang != "auto" && !bridge.KnownLanguage(lang)) return base::NewError("unsupported language");
  return lang;
}

}  // namespace

base::Result<TranscriptResult> Transcriber::TranscribeDetailed(const TranscribeRequest& req) {
  std::lock_guard lock(state_->mu);
  if (!state_->model) return base::NewError("transcribe: model not loaded");

  auto ctx = state_->model->NewContext();
  if (!ctx.ok()) return base::Errorf("transcribe: new context: {}", ctx.error());

  RecogParams params;
  const std::string requested = req.Language.empty() ? "auto" : req.Language;
  auto lang = ChooseLanguage(requested, *state_->model, *state_->bridge);
  if (!lang.ok()) {
    return base::Errorf("transcribe: set language {}: {}", base::Quote(requested), lang.error());
  }
  params.language = std::move(lang).value();
  params.translate = req.Translate;
  if (!req.Vocabulary.empty()) params.prompt = base::Join(req.Vocabulary, ", ");
  // hardware_concurrency may report 0, so at least one thread is used.
  params.threads = std::max(1u, std::thread::hardware_concurrency());
  params.progress = req.Progress;

  if (base::Error err = (*ctx)->Run(req.Samples, params)) {
    return base::Errorf("transcribe: process: {}", err);
  }

  TranscriptResult result;
  std::vector<std::string> texts;
  std::vector<RecogSegment> segments = (*ctx)->Segments();
  result.Segments.reserve(segments.size());
  texts.reserve(segments.size());
  for (RecogSegment& seg : segments) {
    std::string text(base::TrimSpace(seg.text));
    // t0 and t1 count 10 ms steps, so t1 = 150 gives 1.5 s.
    result.Segments.push_back(
        TranscriptSegment{seg.t0 * 10 * base::kMillisecond, seg.t1 * 10 * base::kMillisecond, text});
    texts.push_back(std::move(text));
  }
  result.Text = JoinSegments(texts);
  // The idle clock restarts before the silence check, so a silent run still counts as use.
  state_->ResetTimerLocked();
  if (IsSilence(result.Text)) return base::NewError("transcribe: no speech detected");
  return result;
}

void Transcriber::SuppressLogs(RecogBridge& bridge) { bridge.SuppressLogs(); }

}  // namespace talvor::transcribe
