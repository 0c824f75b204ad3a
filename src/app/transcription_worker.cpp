#include "app/transcription_worker.h"

#include <algorithm>
#include <limits>
#include <span>
#include <string_view>

#include "app/chunk_windows.h"
#include "audio/capturer.h"
#include "base/log.h"
#include "chunk/stitch.h"
#include "config/manager.h"
#include "history/log.h"
#include "logsafe/logsafe.h"
#include "processing/packages.h"
#include "smartpaste/prepare.h"
#include "transcriptionlang/transcriptionlang.h"
#include "ui/recording_hud.h"

namespace talvor::app {
namespace {

// The history's pruning limit is an int; a larger setting keeps everything it can.
int pruneLimit(std::int64_t max_entries) {
  return static_cast<int>(std::clamp<std::int64_t>(max_entries, std::numeric_limits<int>::min(),
                                                   std::numeric_limits<int>::max()));
}

// The quick capture's fallback when its entry cannot be stored: the text is kept on the
// clipboard and the user is told, whatever the notification setting says.
void keepQuickCaptureOnClipboard(const DeliveryDeps& deps, std::string_view text) {
  if (deps.desktop.write_clipboard) {
    deps.desktop.write_clipboard(text, !deps.cfg->UniversalClipboard());
  }
  if (deps.desktop.notify) deps.desktop.notify(kNotificationTitle, kQuickCaptureNotSaved);
}

// `t` is the transcriber the worker ran on: the session to end is the one taken on it, even when
// the slot has been given another model meanwhile.
void finish(const DeliveryDeps& deps, const TranscriberSlot::Ptr& t) {
  if (t) t->ReleaseSession();
  deps.state->Clear();
  if (deps.hud) deps.hud->Hide();
  deps.capturer->SetIdle();
  if (deps.menu_refresh) deps.menu_refresh();
}

processing::Options buildOptions(const DeliveryDeps& deps, const mode::Mode& m,
                                 const std::string& language, bool enable_llm,
                                 std::vector<std::size_t> offsets) {
  const config::Manager& cfg = *deps.cfg;
  const LLMSetup setup =
      resolveLLMSetup(cfg, deps.llm_clients ? *deps.llm_clients : DefaultLLMClients());
  processing::Options opts;
  opts.mode = m;
  opts.mode.language = language;
  opts.global_replacements = cfg.Replacements();
  opts.community_mode_package = processing::CommunityModePackageRef(cfg.ModePackages(), m);
  opts.community_rule_packages = processing::CommunityRulePackageRefs(cfg.RulePackages());
  opts.boundary_offsets = std::move(offsets);
  opts.default_prompt = setup.default_prompt;
  opts.llm_client = setup.processor;
  opts.enable_llm = enable_llm;
  opts.llm_provider = setup.provider;
  opts.llm_model = setup.model;
  return opts;
}

void deliver(const DeliveryDeps& deps, std::string text) {
  const config::Manager& cfg = *deps.cfg;
  if (cfg.SmartPasteEnabled() && deps.desktop.read_context) {
    text = smartpaste::PrepareSmartPaste(text, deps.desktop.read_context());
  }
  base::Error err;
  if (deps.desktop.paste) err = deps.desktop.paste(text, !cfg.UniversalClipboard(), cfg.PreserveClipboard());
  if (err) {
    // The chord never reached the application, so no haptic may claim that the text landed.
    base::Logf("paste: {}", logsafe::Error(err));
    return;
  }
  if (cfg.HapticFeedbackEnabled() && deps.desktop.haptic) deps.desktop.haptic(1);
}

}  // namespace

void runTranscription(const DeliveryDeps& deps, TranscriptionJob job) {
  const config::Manager& cfg = *deps.cfg;
  const std::string language =
      transcriptionlang::ResolveModeLanguage(job.mode.language, cfg.Language());
  // Read once: a control request may set the state of the next dictation while this one runs.
  const bool enable_llm = deps.state->LLMOverride().value_or(job.cleanup_flag);

  const auto windows = ChunkWindows(job.samples);
  if (windows.size() > 1) {
    base::Logf("chunking: {} chunks for {:.1f}s of audio", windows.size(),
               static_cast<double>(job.samples.size()) / kSampleRate);
  }

  std::vector<std::string> texts;
  texts.reserve(windows.size());
  const auto transcriber = deps.transcriber->Get();
  // The recogniser takes its samples as a vector: one window is the recording itself and is
  // handed over whole; several windows share one buffer, so a long recording costs one
  // window-sized allocation rather than one per window.
  transcribe::TranscribeRequest req;
  req.Language = language;
  req.Translate = job.mode.translate;
  req.Vocabulary = cfg.VocabularyForMode(job.mode);
  if (windows.size() == 1) req.Samples = std::move(job.samples);
  for (std::size_t i = 0; i < windows.size(); ++i) {
    if (windows.size() > 1) req.Samples.assign(windows[i].begin(), windows[i].end());
    auto res = transcriber ? transcriber->TranscribeDetailed(req)
                           : base::Result<transcribe::TranscriptResult>(
                                 base::NewError("transcribe: no model loaded"));
    if (!res.ok()) {
      base::Logf("transcription chunk {}/{}: {} (skipped)", i + 1, windows.size(),
                 res.error().message());
      continue;
    }
    texts.push_back(std::move(res->Text));
  }
  if (texts.empty()) {
    base::LogLine("transcription: no speech detected");
    finish(deps, transcriber);
    return;
  }

  chunk::Stitched stitched = chunk::StitchWithHints(texts);
  base::Logf("transcription: stitched {} chunk(s) into final transcript", texts.size());

  processing::Options opts =
      buildOptions(deps, job.mode, language, enable_llm, std::move(stitched.offsets));
  processing::Result result = processing::ProcessText(stitched.text, opts);
  if (result.replacement_text != stitched.text) {
    base::LogLine("processing: deterministic replacements applied");
  }
  if (result.processed_text != result.replacement_text) base::LogLine("llm: cleanup applied");

  const bool quick = job.capture_mode == kCaptureQuick;
  if (!quick) deliver(deps, result.processed_text);

  if (deps.history) {
    HistoryJob hj{std::move(result), std::move(opts), job.capture_mode, job.captured};
    auto task = [deps, hj = std::move(hj)](const base::StopSignal&) { runHistoryTask(deps, hj); };
    if (deps.workers) {
      deps.workers->Spawn("history", std::move(task));
    } else {
      task(base::StopSignal{});
    }
  } else if (quick) {
    keepQuickCaptureOnClipboard(deps, result.processed_text);
  }
  finish(deps, transcriber);
}

void runHistoryTask(const DeliveryDeps& deps, const HistoryJob& job) {
  const bool quick = job.capture_mode == kCaptureQuick;
  const base::Clock& clock = deps.clock ? *deps.clock : base::SystemClock();
  const history::Entry entry =
      processing::BuildHistoryEntry(clock.Now().UTC(), quick ? "quick_capture" : "voice",
                                    capturedMillis(job.captured), job.result, job.options);
  const int limit = pruneLimit(deps.cfg->MaxHistoryEntries());
  base::Error err = quick ? deps.history->AddEntryToInbox(entry, limit).error()
                          : deps.history->Add(entry, limit);
  if (err) {
    base::Logf("history: write failed: {}", err.message());
    if (quick) keepQuickCaptureOnClipboard(deps, job.result.processed_text);
  }
  if (deps.history_menu_refresh) deps.history_menu_refresh();
}

}  // namespace talvor::app
