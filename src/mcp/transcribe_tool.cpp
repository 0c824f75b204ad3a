/*
 * Implements the transcribe_file tool. One call checks the path, resolves the model and mode,
 * loads the model, transcribes the file, runs the text-processing pipeline and adds a history
 * entry. Each of the failures detected here comes back as a TranscriptionResult with an
 * error_code, not as a handler error, so the client receives it as ordinary structured output.
 * ToJSON and TranscriptionResultRecord describe that output and leave empty fields out.
 */
#include "mcp/transcribe_tool.h"

#include <sys/stat.h>

#include <cerrno>
#include <memory>
#include <utility>

#include "base/clock.h"
#include "base/oserror.h"
#include "base/quote.h"
#include "base/strings.h"
#include "config/manager.h"
#include "config/state.h"
#include "history/log.h"
#include "mcp/mode_tools.h"
#include "mcp/server.h"
#include "mode/manager.h"
#include "models/compat.h"
#include "processing/packages.h"
#include "processing/pipeline.h"
#include "transcribe/transcriber.h"
#include "transcriptionlang/transcriptionlang.h"

namespace talvor::mcp {

namespace {

// A failure result that carries only a code and a message, used before a model has been resolved.
TranscriptionResult Failed(std::string code, std::string message) {
  TranscriptionResult r;
  r.error_code = std::move(code);
  r.error = std::move(message);
  return r;
}

// Used for failures after model resolution, so the client still learns which model was chosen and
// whether it was an override.
TranscriptionResult FailedWithModel(std::string code, std::string message,
                                    const transcribe::ResolvedModel& model) {
  TranscriptionResult r = Failed(std::move(code), std::move(message));
  r.model_used = model.model_id;
  r.used_override = model.used_override;
  return r;
}

std::string ModeNotFound(std::string_view mode) {
  return "mode " + base::Quote(mode) + " not found";
}

// The standard loader opens a Transcriber and hands it back as a shared RuntimeModel.
base::Result<std::shared_ptr<transcribe::RuntimeModel>> StandardLoader(const std::string& path,
                                                                       base::Duration timeout) {
  TALVOR_ASSIGN_OR_RETURN(std::unique_ptr<transcribe::Transcriber> t,
                          transcribe::Transcriber::New(path, timeout));
  return std::shared_ptr<transcribe::RuntimeModel>(std::move(t));
}

// The status read follows links. Only a regular file is transcribed: /dev/stdin is the
// protocol stream here, a FIFO would block the only worker for good and a device may never end.
std::string FileUnavailable(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return base::PathError("stat", path, errno).message();
  // Because stat follows links, a link to a regular file passes this check.
  if (!S_ISREG(st.st_mode)) return "file_path " + base::Quote(path) + " is not a regular file";
  return {};
}

// Clean-up runs unless switched off in state.json; an unreadable state counts as on.
bool CleanupSwitchedOn(const config::Manager& cfg) {
  base::Result<config::State> state = config::LoadState(cfg.Dir());
  return !(state.ok() && state->cleanup_disabled);
}

}  // namespace

Field TranscriptionResultRecord() {
  return Record(
      "", {Boolean("success"), OmitEmpty(String("model_used")), OmitEmpty(Boolean("used_override")),
           OmitEmpty(String("mode_used")), OmitEmpty(String("text")),
           OmitEmpty(String("error_code")), OmitEmpty(String("error"))});
}

// Matches TranscriptionResultRecord: empty strings are left out, and used_override appears only
// when true.
Value ToJSON(const TranscriptionResult& r) {
  Value v = Value::object();
  v["success"] = r.success;
  if (!r.model_used.empty()) v["model_used"] = r.model_used;
  if (r.used_override) v["used_override"] = true;
  if (!r.mode_used.empty()) v["mode_used"] = r.mode_used;
  if (!r.text.empty()) v["text"] = r.text;
  if (!r.error_code.empty()) v["error_code"] = r.error_code;
  if (!r.error.empty()) v["error"] = r.error;
  return v;
}

TranscriptionResult runTranscriptionTool(const ToolContext& ctx, std::string_view file_path,
                                         std::string_view mode_arg, std::string_view model_arg) {
  config::Manager& cfg = *ctx.manager;
  // Reloads the configuration at the start of every call, so each call reads the current settings.
  cfg.ReloadNow();
  // A path of only whitespace counts as missing. Any other path is used exactly as given, without
  // trimming.
  if (base::TrimSpace(file_path).empty()) {
    return Failed("missing_file_path", "file_path is required");
  }
  const std::string path(file_path);
  if (std::string unavailable = FileUnavailable(path); !unavailable.empty()) {
    return Failed("file_unavailable", std::move(unavailable));
  }

  base::Result<transcribe::ResolvedModel> model = transcribe::ResolveModel(model_arg, cfg);
  if (!model.ok()) return Failed("invalid_model", model.error().message());

  mode::Manager modes(cfg.Modes());
  // The last mode saved in state is applied first, and a failure to apply it is ignored. An
  // explicit mode_arg then overrides it, and an unknown mode_arg gives invalid_mode.
  if (auto state = config::LoadState(cfg.Dir()); state.ok() && !state->last_mode.empty()) {
    (void)modes.SetByRef(state->last_mode);
  }
  if (!mode_arg.empty() && !modes.SetByRef(mode_arg)) {
    return Failed("invalid_mode", ModeNotFound(mode_arg));
  }
  const mode::Mode chosen = modes.Current();
  // A private current mode is refused with the same message as an unknown one, named by mode_arg.
  if (chosen.is_private) return Failed("mode_not_found", ModeNotFound(mode_arg));
  if (base::Error err =
          models::CheckModeCompatibilityWithGlobal(model->model_id, cfg.Language(), chosen)) {
    return Failed("incompatible_mode_model", err.message());
  }
  // The mode's own language is resolved against the global language setting. The result is used
  // both for recognition and by the pipeline.
  const std::string language =
      transcriptionlang::ResolveModeLanguage(chosen.language, cfg.Language());

  if (ctx.suppress_logs) {
    ctx.suppress_logs();
  } else {
    transcribe::Transcriber::SuppressLogs();
  }
  // This call's own manager: the model is loaded from disk now and freed when the handle goes.
  transcribe::ModelManager manager(cfg, nullptr,
                                   ctx.model_loader ? ctx.model_loader : StandardLoader);
  // A missing model file is told apart from any other load failure by the error's type.
  base::Result<transcribe::ModelHandle> handle = manager.Acquire(model->model_id);
  if (!handle.ok()) {
    const bool missing = base::As<transcribe::ModelNotInstalledError>(handle.error()) != nullptr;
    return FailedWithModel(missing ? "model_not_installed" : "model_load_failed",
                           handle.error().message(), *model);
  }

  transcribe::TranscribeRequest req;
  req.Language = language;
  req.Translate = chosen.translate;
  req.Vocabulary = cfg.VocabularyForMode(chosen);
  base::Result<transcribe::FileTranscript> transcript =
      transcribe::TranscribeFile(path, handle->Runtime().get(), std::move(req));
  // The handle is released right after transcription and before text processing, so the model is
  // not held during the LLM step.
  handle->Close();
  if (!transcript.ok()) {
    return FailedWithModel("transcription_failed", transcript.error().message(), *model);
  }

  processing::Options opts;
  opts.mode = chosen;
  // The pipeline sees the resolved language, not the mode's unresolved setting.
  opts.mode.language = language;
  opts.global_replacements = cfg.Replacements();
  opts.community_mode_package = processing::CommunityModePackageRef(cfg.ModePackages(), chosen);
  opts.community_rule_packages = processing::CommunityRulePackageRefs(cfg.RulePackages());
  opts.default_prompt = ctx.default_prompt;
  opts.llm_client = ctx.processor;
  // Clean-up depends on state.json on every call. ctx.processor may be empty when no LLM was
  // chosen.
  opts.enable_llm = CleanupSwitchedOn(cfg);
  opts.llm_provider = ctx.llm_provider;
  opts.llm_model = ctx.llm_model;
  // A failed clean-up keeps the text before it; the client is not told.
  const processing::Result result = processing::ProcessText(transcript->text, opts);

  // Entries are stamped in UTC and tagged with the source "transcribe".
  const history::Entry entry = processing::BuildHistoryEntry(
      base::SystemClock().Now().UTC(), "transcribe", transcript->duration_ms, result, opts);
  if (base::Error err = ctx.log->Add(entry, static_cast<int>(cfg.MaxHistoryEntries()))) {
    // A history failure still reports the mode used, but the processed text is not returned.
    TranscriptionResult r = FailedWithModel("history_write_failed", err.message(), *model);
    r.mode_used = chosen.name;
    return r;
  }

  TranscriptionResult ok;
  ok.success = true;
  ok.model_used = model->model_id;
  ok.used_override = model->used_override;
  ok.mode_used = chosen.name;
  ok.text = result.processed_text;
  return ok;
}

void registerTranscribeTool(Server& server, const ToolContext& ctx) {
  // The handler keeps its own copy of the context. Its manager and log pointers must stay valid
  // for as long as the server can call it.
  ToolHandler handler = [ctx](const Args& args) -> base::Result<Value> {
    return ToJSON(runTranscriptionTool(ctx, args.String("file_path"), args.String("mode"),
                                       args.String("model")));
  };
  // On input all three string fields are required, so clients send mode and model as empty strings
  // when they choose none.
  server.AddTool({"transcribe_file",
                  "Transcribe a local audio or video file with the current default model or an "
                  "optional one-off override.",
                  Record("", {String("file_path", "path to a local audio or video file"),
                              String("mode", "optional mode name or id"),
                              String("model", "optional one-off transcription model override")}),
                  TranscriptionResultRecord(), handler});
}

}  // namespace talvor::mcp
