/*
 * Runs one file of a batch end to end. It resolves the mode and model and checks they fit,
 * acquires the model and transcribes with progress. It then runs the text pipeline, either fresh
 * or from a stored entry's snapshots, writes exports and stores a history entry. Each step that
 * fails returns its error at once, so later steps, including the history entry, are skipped.
 */
#include <mutex>
#include <shared_mutex>

#include "base/quote.h"
#include "base/strings.h"
#include "config/manager.h"
#include "config/state.h"
#include "filebatch/service.h"
#include "history/log.h"
#include "mode/manager.h"
#include "models/compat.h"
#include "processing/packages.h"
#include "transcriptionlang/transcriptionlang.h"

namespace talvor::filebatch {
namespace {

// The export files of one file; its segments get the same replacements as its transcript.
base::Result<std::vector<fileexport::Artifact>> writeExports(
    const FileSpec& spec, const transcribe::FileTranscript& transcript,
    const processing::Options& opts, const processing::Result& result,
    const std::string& model_id) {
  // With no formats, nothing is written and the artifact list is empty.
  if (spec.ExportFormats.empty()) return std::vector<fileexport::Artifact>{};
  fileexport::ExportRequest req;
  req.SourcePath = spec.Path;
  req.OutputDir = spec.OutputDir;
  req.RelativePath = spec.OutputRelativePath;
  req.Formats = spec.ExportFormats;
  req.Text = result.processed_text;
  req.Segments.reserve(transcript.segments.size());
  for (const auto& seg : transcript.segments) {
    std::string text = processing::ApplyConfiguredReplacements(seg.Text, opts.global_replacements,
                                                               opts.mode.replacements);
    // A segment left blank by replacements is dropped from both segment lists, so the two stay
    // aligned.
    if (base::TrimSpace(text).empty()) continue;
    req.Document.Segments.push_back(
        {seg.Start.Milliseconds(), seg.End.Milliseconds(), text});
    req.Segments.push_back({seg.Start, seg.End, std::move(text)});
  }
  auto& doc = req.Document;
  doc.SourcePath = spec.Path;
  doc.DurationMs = transcript.duration_ms;
  doc.Mode = opts.mode.name;
  doc.Model = model_id;
  // Marked as LLM-enabled only when the pipeline reports a prompt it used.
  doc.LLMEnabled = !result.prompt_used.empty();
  doc.LLMProvider = std::string(base::TrimSpace(opts.llm_provider));
  doc.LLMModel = std::string(base::TrimSpace(opts.llm_model));
  doc.RawText = result.raw_text;
  doc.ReplacementText = result.replacement_text;
  doc.ProcessedText = result.processed_text;
  return fileexport::WriteAll(req);
}

}  // namespace

base::Result<ResolvedMode> resolveMode(const config::Manager& cfg, std::string_view mode_ref) {
  // The manager stands in the built-in modes for an empty list.
  mode::Manager modes(cfg.Modes());
  // The saved last mode is applied first, and a stale one is ignored; a non-blank mode_ref then
  // overrides it and must exist.
  if (auto state = config::LoadState(cfg.Dir()); state.ok() && !state->last_mode.empty()) {
    (void)modes.SetByRef(state->last_mode);
  }
  if (!base::TrimSpace(mode_ref).empty() && !modes.SetByRef(mode_ref)) {
    return base::Error::New(fmt::format("mode {} not found", base::Quote(mode_ref)));
  }
  ResolvedMode out;
  out.selected = modes.Current();
  // The effective copy is the selected mode resolved against the global language.
  out.effective = transcriptionlang::ResolveMode(out.selected, cfg.Language());
  return out;
}

base::Result<FileResult> Service::runFile(const FileSpec& spec, const ProgressFn& progress) {
  LLMSettings llm;
  {
    // Copied under the shared lock, so a SetLLMConfig call during this file does not change its
    // settings.
    std::shared_lock lock(llm_mu_);
    llm = llm_;
  }
  auto resolved = resolveMode(cfg_, spec.ModeRef);
  if (!resolved.ok()) return resolved.error();
  auto model = transcribe::ResolveModel(spec.ModelOverride, cfg_);
  if (!model.ok()) return model.error();
  // The compatibility check uses the selected mode, before its language is resolved, and runs
  // before the model is acquired.
  if (base::Error err = models::CheckModeCompatibilityWithGlobal(model->model_id, cfg_.Language(),
                                                                 resolved->selected)) {
    return err;
  }
  // Released when this file ends, however it ends.
  auto handle = manager_->Acquire(model->model_id);
  if (!handle.ok()) return handle.error();

  // Progress steps: 0.2 while decoding, reset to 0 for transcribing, then percent/100 (37% gives
  // 0.37), and 0.95 at cleanup.
  progress(kStageDecoding, "Decoding audio...", 0.2);
  transcribe::TranscribeRequest req;
  req.Language = resolved->effective.language;
  req.Translate = resolved->effective.translate;
  req.Vocabulary = cfg_.VocabularyForMode(resolved->selected);
  progress(kStageTranscribing, "Transcribing...", 0);
  // Starting at -1 lets the first report through, even one of 0%.
  int last_percent = -1;
  req.Progress = [&](int percent) {
    if (percent == last_percent) return;  // nothing the status would show
    last_percent = percent;
    progress(kStageTranscribing, fmt::format("Transcribing... {}%", percent), percent / 100.0);
  };
  auto transcript = transcribe::TranscribeFile(spec.Path, handle->Runtime().get(), std::move(req));
  if (!transcript.ok()) return transcript.error();

  const bool formats_allow_llm = fileexport::SupportsLLMCleanup(spec.ExportFormats);
  // Cleanup needs EnableLLM absent or true and formats that allow it; EnableLLM false turns it off
  // whatever the formats.
  const bool cleanup = spec.EnableLLM.value_or(true) && formats_allow_llm;
  progress(kStageCleaningUp, cleanup ? "Applying cleanup..." : "Finalizing transcript...", 0.95);

  processing::Options opts;
  // A replay rebuilds options from the stored entry and snapshots plus the current config and LLM
  // settings; only the formats further narrow its enable_llm.
  if (spec.Replay) {
    processing::ReprocessRequest rr;
    rr.entry = spec.Replay->OriginalEntry;
    rr.mode_snapshot = spec.Replay->OriginalModeSnapshot;
    rr.replacement_snapshot = spec.Replay->OriginalReplacementSnapshot;
    rr.modes = cfg_.Modes();
    rr.global_replacements = cfg_.Replacements();
    rr.mode_packages = cfg_.ModePackages();
    rr.rule_packages = cfg_.RulePackages();
    rr.default_prompt = llm.default_prompt;
    rr.llm_client = llm.client;
    rr.llm_provider = llm.provider;
    rr.llm_model = llm.model;
    rr.global_language = cfg_.Language();
    rr.selectors = spec.Replay->Selectors;
    auto resolved_opts = processing::ResolveReprocessProcessingOptions(rr);
    if (!resolved_opts.ok()) return resolved_opts.error();
    opts = std::move(resolved_opts).value();
    opts.enable_llm = opts.enable_llm && formats_allow_llm;
  } else {
    opts.mode = resolved->effective;
    opts.global_replacements = cfg_.Replacements();
    opts.community_mode_package =
        processing::CommunityModePackageRef(cfg_.ModePackages(), resolved->effective);
    opts.community_rule_packages = processing::CommunityRulePackageRefs(cfg_.RulePackages());
    opts.default_prompt = llm.default_prompt;
    opts.llm_client = llm.client;
    opts.enable_llm = cleanup;
    opts.llm_provider = llm.provider;
    opts.llm_model = llm.model;
  }
  const processing::Result result = processing::ProcessText(transcript->text, opts);

  // Exports come before history, so a failed export stores no entry.
  auto artifacts = writeExports(spec, *transcript, opts, result, model->model_id);
  if (!artifacts.ok()) return artifacts.error();

  if (hist_ != nullptr && spec.SaveHistory.value_or(true)) {
    // A blank Source is recorded as "transcribe"; the entry's ingestion metadata is then set from
    // the spec.
    const std::string_view source = base::TrimSpace(spec.Source);
    history::Entry entry = processing::BuildHistoryEntry(
        clock_->Now(), source.empty() ? std::string_view("transcribe") : source,
        transcript->duration_ms, result, opts);
    entry.ingestion = spec.Ingestion;
    // A failed add ends the file as an error even though its exports were written.
    if (base::Error err = hist_->Add(entry, static_cast<int>(cfg_.MaxHistoryEntries()))) {
      return err;
    }
    // Notified only after a successful add.
    if (history_fn_) history_fn_();
  }

  FileResult out;
  out.Text = result.processed_text;
  // The selected mode's name is reported, not the effective copy's.
  out.UsedMode = resolved->selected.name;
  out.Model = model->model_id;
  out.UsedOverride = model->used_override;
  out.Artifacts = std::move(artifacts).value();
  return out;
}

}  // namespace talvor::filebatch
