// The whisper.cpp binding, built only when CMake finds whisper.cpp. Models are loaded without a
// state; each transcription creates its own state and frees it afterwards, so nothing is
// carried from one run to the next.

#include <whisper.h>

#include <algorithm>
#include <climits>
#include <thread>

#include "transcribe/bridge.h"

namespace talvor::transcribe {
namespace {

// Discards every message; installed by SuppressLogs as the process-wide log callback.
void DropLog(enum ggml_log_level, const char*, void*) {}

// The user pointer is the request's ProgressFunc; it is called only when both the pointer and the
// function are set, so a request without a callback gets no progress.
void ForwardProgress(struct whisper_context*, struct whisper_state*, int progress, void* user) {
  const auto* fn = static_cast<const ProgressFunc*>(user);
  if (fn && *fn) (*fn)(progress);
}

class WhisperContext final : public RecogContext {
 public:
  // Owns only the state; ctx_ is borrowed from the WhisperModel that created it, which must
  // outlive this context.
  WhisperContext(whisper_context* ctx, whisper_state* state) : ctx_(ctx), state_(state) {}
  ~WhisperContext() override { whisper_free_state(state_); }
  WhisperContext(const WhisperContext&) = delete;
  WhisperContext& operator=(const WhisperContext&) = delete;

  base::Error Run(std::span<const float> samples, const RecogParams& params) override {
    // whisper takes the sample count as int, so a longer input is refused with the same message as
    // a processing failure.
    if (samples.size() > static_cast<size_t>(INT_MAX)) {
      return base::NewError("failed to process audio");
    }
    whisper_full_params p = whisper_full_default_params(WHISPER_SAMPLING_GREEDY);
    p.translate = params.translate;
    p.print_special = false;
    p.print_progress = false;
    p.print_realtime = false;
    p.print_timestamps = false;
    p.n_threads = std::max(1, params.threads);
    // With no_context set and a fresh state per context, no text from earlier runs is used as a
    // prompt.
    p.no_context = true;
    p.language = params.language.c_str();
    p.detect_language = false;  // true would only detect, without transcribing
    p.token_timestamps = false;
    // A missing vocabulary leaves the initial prompt null rather than an empty string.
    p.initial_prompt = params.prompt ? params.prompt->c_str() : nullptr;
    p.progress_callback = ForwardProgress;
    // Points into params and is valid only for the duration of this call; the const_cast is needed
    // because the callback's user data is a void pointer.
    p.progress_callback_user_data = const_cast<ProgressFunc*>(&params.progress);
    p.new_segment_callback = nullptr;
    p.encoder_begin_callback = nullptr;
    if (whisper_full_with_state(ctx_, state_, p, samples.data(), static_cast<int>(samples.size())) !=
        0) {
      return base::NewError("failed to process audio");
    }
    return {};
  }

  // Copies each segment's raw t0, t1 and text out of this context's state; a null text becomes an
  // empty string.
  std::vector<RecogSegment> Segments() const override {
    std::vector<RecogSegment> out;
    const int n = whisper_full_n_segments_from_state(state_);
    // Clamps the count at zero so a negative value cannot turn into a huge reservation.
    out.reserve(static_cast<size_t>(std::max(n, 0)));
    for (int i = 0; i < n; ++i) {
      const char* text = whisper_full_get_segment_text_from_state(state_, i);
      out.push_back(RecogSegment{whisper_full_get_segment_t0_from_state(state_, i),
                                 whisper_full_get_segment_t1_from_state(state_, i),
                                 text ? std::string(text) : std::string()});
    }
    return out;
  }

 private:
  whisper_context* ctx_;
  whisper_state* state_;
};

class WhisperModel final : public RecogModel {
 public:
  explicit WhisperModel(whisper_context* ctx) : ctx_(ctx) {}
  ~WhisperModel() override { whisper_free(ctx_); }
  WhisperModel(const WhisperModel&) = delete;
  WhisperModel& operator=(const WhisperModel&) = delete;

  bool Multilingual() const override { return whisper_is_multilingual(ctx_) != 0; }

  // Each call creates a separate whisper state, so concurrent or successive contexts never share
  // decoding buffers.
  base::Result<std::unique_ptr<RecogContext>> NewContext() override {
    whisper_state* state = whisper_init_state(ctx_);
    if (!state) return base::NewError("failed to initialize whisper state");
    return std::unique_ptr<RecogContext>(std::make_unique<WhisperContext>(ctx_, state));
  }

 private:
  whisper_context* ctx_;
};

class WhisperBridge final : public RecogBridge {
 public:
  // Loads without a state, since each context creates its own; whisper reports failure only as a
  // null pointer, hence the generic message.
  base::Result<std::unique_ptr<RecogModel>> Load(const std::string& path) override {
    whisper_context* ctx =
        whisper_init_from_file_with_params_no_state(path.c_str(), whisper_context_default_params());
    if (!ctx) return base::NewError("unable to load model");
    return std::unique_ptr<RecogModel>(std::make_unique<WhisperModel>(ctx));
  }

  // Copies into a std::string to get a null-terminated code; whisper_lang_id returns a negative
  // value for any code it does not know.
  bool KnownLanguage(std::string_view code) const override {
    const std::string c(code);
    return whisper_lang_id(c.c_str()) >= 0;
  }

  // whisper.cpp hands the callback on to ggml, so this silences both.
  void SuppressLogs() override { whisper_log_set(DropLog, nullptr); }
};

}  // namespace

RecogBridge& BuiltinBridge() {
  static WhisperBridge bridge;
  return bridge;
}

}  // namespace talvor::transcribe
