/*
 * Runs the transcribe_file and reprocess_transcript tools end to end through a Server built by
 * registerTools. SetUp writes a YAML configuration, a model file and WAV clips into fresh storage.
 * It wires a ToolContext whose model loader builds a Transcriber over the scripted recogniser
 * bridge_, and whose processor sends chat requests to a fake Ollama server on loopback. Each test
 * calls a tool through CallTool and then checks four things: the structured result, the
 * recogniser's load, free and run counters, the requests the fake provider received, and the
 * entries left in the encrypted history. ReprocessToolTest adds entries through the real writer
 * and drives reprocessing with a fixed set of arguments.
 */
#include <sys/stat.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/json.h"
#include "base/json_decode.h"
#include "config/datadir.h"
#include "config/manager.h"
#include "config/state.h"
#include "history/log.h"
#include "history/test_fixtures.h"
#include "mcp/llm_client.h"
#include "mcp/server.h"
#include "mcp/start.h"
#include "mcp/transcribe_tool.h"
#include "models/catalog.h"
#include "store/private_files.h"
#include "testing/fake_llm_server.h"
#include "testing/files.h"
#include "testing/scripted_recogniser.h"
#include "testing/wav.h"
#include "transcribe/transcriber.h"

namespace talvor::mcp {
namespace {

using history::testfix::UTCTime;

// The tests depend on this configuration. Global language de and the vocabulary become the
// recogniser's language and prompt ("Talvor, Kubernetes"). The k8s→Kubernetes rule shows in
// replacement_text. standard resolves its language against the global one, journal is private so
// the tools treat it as not found, notes switches to en with its own prompt, and translate is the
// mode the failure table pairs with distil-large-v3.5-q4_0 to expect incompatible_mode_model.
constexpr const char* kPipelineConfig = R"(model: small
language: de
vocabulary: [Talvor, Kubernetes]
replacements:
  - from: k8s
    to: Kubernetes
modes:
  - id: standard
    name: standard
    language: global
  - id: journal
    name: Journal
    private: true
  - id: notes
    name: Notes
    language: en
    prompt: Write it as notes.
  - id: translate
    name: Translate
    language: de
    translate: true
)";

// A successful clean-up returns this content, so "Cleaned by the provider." is what the tests
// expect as text and processed_text whenever the provider answers.
constexpr const char* kOllamaReply =
    R"({"message":{"role":"assistant","content":"Cleaned by the provider."},"done":true})";

// The transcription and reprocessing tools over a real configuration and encrypted history,
// the scripted recogniser behind the loader, and a fake Ollama provider on a loopback port.
class PipelineToolsTest : public history::testfix::HistoryTest {
 protected:
  void SetUp() override {
    // The base fixture runs first because it provides log_, which ctx_.log takes below.
    history::testfix::HistoryTest::SetUp();
    path_ = config::PrepareDefaultStorage().value();
    // The configuration must be on disk before Manager::Load reads it; the assertion passes when
    // the write returns no error.
    ASSERT_FALSE(store::WritePrivateFileAtomic(path_, kPipelineConfig));
    manager_ = config::Manager::Load(path_).value();
    std::filesystem::create_directories(manager_->ModelsDir());
    // Only "small" gets a file at its resolved path, so the default model passes the installed
    // check while "tiny" fails it with model_not_installed.
    testing::WriteAll(models::ResolvePath(manager_->ModelsDir(), "small"), "stand-in model");
    media_ = manager_->Dir() + "/media";
    std::filesystem::create_directories(media_);
    // The fake provider must be listening before its URL goes into the LLM choice.
    ASSERT_TRUE(provider_.started());
    provider_.Route("/api/chat", {.body = kOllamaReply});

    LLMChoice choice;
    choice.client = LLMClientKind::kOllama;
    choice.model = "tidy-model";
    choice.base_url = provider_.URL();
    choice.timeout_seconds = 10;
    ctx_.manager = manager_.get();
    ctx_.log = log_.get();
    ctx_.processor = NewLLMProcessor(choice);
    ctx_.default_prompt = "DEFAULT CLEANUP PROMPT";
    // These two names are what stored entries record, as checked by entries[0].llm_provider ==
    // "ollama".
    ctx_.llm_provider = "ollama";
    ctx_.llm_model = "tidy-model";
    // Every call builds a new Transcriber over bridge_, so each tool call shows as exactly one
    // load and one free in the bridge's counters. The tests rely on this when a second call loads
    // again.
    ctx_.model_loader =
        [this](const std::string& path,
               base::Duration timeout) -> base::Result<std::shared_ptr<transcribe::RuntimeModel>> {
      TALVOR_ASSIGN_OR_RETURN(std::unique_ptr<transcribe::Transcriber> t,
                              transcribe::Transcriber::New(path, timeout, {&bridge_, nullptr}));
      return std::shared_ptr<transcribe::RuntimeModel>(std::move(t));
    };
    ctx_.suppress_logs = [this] { bridge_.SuppressLogs(); };
    // Registration comes last, once every ctx_ field it may read is set.
    registerTools(server_, ctx_);
  }
  void TearDown() override {
    // The manager is closed before the base fixture tears down the history and storage it sits on.
    manager_->Close();
    history::testfix::HistoryTest::TearDown();
  }

  // A 16 kHz mono WAV of quiet noise.
  std::string Clip(const std::string& name, double seconds) {
    // There are 16000 samples per second, so 1.0 s gives 16000 samples (duration_ms 1000) and 0.05
    // s gives 800, which is short enough to trigger "audio too short". The values ramp 0..49 and
    // repeat, staying quiet.
    std::vector<int16_t> samples(static_cast<std::size_t>(seconds * 16000));
    for (std::size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<int16_t>(i % 50);
    const std::string path = media_ + "/" + name;
    testing::WriteAll(path, testing::Wav16(samples, 16000, 1));
    return path;
  }

  // Writes state.json in the configuration directory. An empty last_mode means no last-used mode,
  // and cleanup_disabled true makes transcription skip the provider.
  void SaveState(const std::string& last_mode, bool cleanup_disabled) {
    config::State state;
    state.last_mode = last_mode;
    state.cleanup_disabled = cleanup_disabled;
    ASSERT_FALSE(config::SaveState(manager_->Dir(), state));
  }

  // Counts stored entries with every filter argument left empty.
  std::int64_t EntryCount() { return log_->CountFiltered("", "", "", {}, {}).value(); }

  // Wraps the tool name and arguments as tools/call params. A protocol-level error fails the test.
  // A tool-level failure still arrives in the result, either as isError text or inside
  // structuredContent. A missing result yields an empty Value.
  Value CallTool(std::string_view tool, const Value& arguments) {
    Value params = Value::object();
    params["name"] = tool;
    params["arguments"] = arguments;
    CallOutcome out = server_.tools().Call(params);
    EXPECT_FALSE(out.error) << out.error->message;
    return out.result.value_or(Value());
  }

  std::string path_, media_;
  std::unique_ptr<config::Manager> manager_;
  testing::ScriptedRecogniser bridge_;
  testing::FakeLLMServer provider_;
  ToolContext ctx_;
  Server server_;
};

// Keeps the keys in iteration order. The expected lists below are not alphabetical ("error_code"
// before "error"), so these comparisons pin down the order in which the tool fills fields.
std::vector<std::string> ResultKeys(const Value& v) {
  std::vector<std::string> keys;
  for (auto it = v.begin(); it != v.end(); ++it) keys.push_back(it.key());
  return keys;
}

// Every failure in the order the checks run, each with only the keys its row fills.
TEST_F(PipelineToolsTest, TranscriptionFailuresInCheckOrder) {
  const std::string second = Clip("second.wav", 1.0);
  const std::string short_clip = Clip("short.wav", 0.05);
  const std::string fifo = media_ + "/pipe";
  // A FIFO exists as a path but is not a regular file; mode 0600 only needs to allow this user.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const std::string missing = media_ + "/missing.wav";

  // arrange runs just before the call. An empty error string means the message is not compared,
  // only the code and keys.
  struct Case {
    std::string name;
    std::string file, mode, model;
    std::function<void()> arrange;
    std::string code, error;
    std::vector<std::string> keys;
  };
  // These are the key sets a failure can carry. bare applies before a model is resolved.
  // with_model adds model_used and used_override when the model was named in the call.
  // with_model_default adds only model_used when the configured default was used.
  const std::vector<std::string> bare = {"success", "error_code", "error"};
  const std::vector<std::string> with_model = {"success", "model_used", "used_override",
                                               "error_code", "error"};
  const std::vector<std::string> with_model_default = {"success", "model_used", "error_code",
                                                       "error"};
  // Rows follow the tool's check order: path present, stat, regular file, model name, mode,
  // privacy, mode/model compatibility, installed, load, run. For the private last-used row, the
  // saved mode is journal, but the message names the requested mode, which is empty.
  const std::vector<Case> cases = {
      {"blanks", " \t ", "", "", nullptr, "missing_file_path", "file_path is required", bare},
      {"missing file", missing, "", "", nullptr, "file_unavailable",
       "stat " + missing + ": no such file or directory", bare},
      {"fifo", fifo, "", "", nullptr, "file_unavailable",
       "file_path \"" + fifo + "\" is not a regular file", bare},
      {"directory", media_, "", "", nullptr, "file_unavailable",
       "file_path \"" + media_ + "\" is not a regular file", bare},
      {"unknown model", second, "", "tiny-nope", nullptr, "invalid_model",
       transcribe::ResolveModel("tiny-nope", *manager_).error().message(), bare},
      {"unknown mode", second, "nope", "", nullptr, "invalid_mode", "mode \"nope\" not found",
       bare},
      {"private last-used mode", second, "", "", [&] { SaveState("journal", false); },
       "mode_not_found", "mode \"\" not found", bare},
      {"private mode named", second, "Journal", "", nullptr, "mode_not_found",
       "mode \"Journal\" not found", bare},
      {"translate on an English-only model", second, "Translate", "distil-large-v3.5-q4_0", nullptr,
       "incompatible_mode_model", "", bare},
      {"model not downloaded", second, "", "tiny", nullptr, "model_not_installed",
       "model \"tiny\" is not installed at " + models::ResolvePath(manager_->ModelsDir(), "tiny"),
       with_model},
      {"failing load", second, "", "", [&] { bridge_.FailLoad("corrupt model file"); },
       "model_load_failed", "", with_model_default},
      {"too short", short_clip, "", "", nullptr, "transcription_failed",
       "audio too short to transcribe", with_model_default},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Every row starts from the same state: no last-used mode, clean-up on, and FailLoad called
    // with an empty message.
    SaveState("", false);
    bridge_.FailLoad("");
    if (c.arrange) c.arrange();
    // For rows that fail before loading, this counter must not move.
    const int loads_before = bridge_.loads();
    Value args = {{"file_path", c.file}, {"mode", c.mode}, {"model", c.model}};
    Value r = CallTool("transcribe_file", args);
    // These failures are reported as results inside structuredContent, not as isError tool errors.
    EXPECT_FALSE(r.value("isError", false));
    const Value& out = r["structuredContent"];
    EXPECT_EQ(out["success"], false);
    EXPECT_EQ(out["error_code"], c.code);
    if (!c.error.empty()) {
      EXPECT_EQ(out["error"], c.error);
    }
    EXPECT_EQ(ResultKeys(out), c.keys);
    // Only the load and run failures are allowed to get as far as a model load.
    if (c.code != "model_load_failed" && c.code != "transcription_failed") {
      EXPECT_EQ(bridge_.loads(), loads_before) << "no model load before " << c.code;
    }
    // No model may stay alive after any row, including the one that failed while transcribing.
    EXPECT_EQ(bridge_.live_models(), 0);
  }
  // A failed transcription must store nothing and never reach the clean-up provider.
  EXPECT_EQ(EntryCount(), 0);
  EXPECT_TRUE(provider_.requests().empty());
}

TEST_F(PipelineToolsTest, TranscriptionStoresTheCleanedTextAsATranscribeEntry) {
  // The leading space and "k8s" exercise trimming, capitalising, the replacement rule and the
  // final full stop, giving "Um ship it to Kubernetes.".
  bridge_.AddText(" um ship it to k8s");
  const std::string clip = Clip("clip.wav", 1.0);
  Value r = CallTool("transcribe_file", {{"file_path", clip}, {"mode", ""}, {"model", ""}});
  const Value& out = r["structuredContent"];
  EXPECT_EQ(out, (Value{{"success", true},
                        {"model_used", "small"},
                        {"mode_used", "standard"},
                        {"text", "Cleaned by the provider."}}));
  // The text content is the marshalled JSON of structuredContent itself.
  EXPECT_EQ(base::json::Marshal(out).value(), r["content"][0]["text"]);

  // The recogniser got the vocabulary and the mode's language resolved against the global one;
  // the model was loaded for this call and freed by its end.
  ASSERT_EQ(bridge_.runs().size(), 1u);
  EXPECT_EQ(bridge_.runs()[0].language, "de");
  EXPECT_EQ(bridge_.runs()[0].prompt, "Talvor, Kubernetes");
  EXPECT_EQ(bridge_.loads(), 1);
  EXPECT_EQ(bridge_.frees(), 1);
  EXPECT_TRUE(bridge_.suppressed());

  auto entries = log_->Recent(5).value();
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].source, "transcribe");
  EXPECT_EQ(entries[0].mode_name, "standard");
  EXPECT_EQ(entries[0].replacement_text, "Um ship it to Kubernetes.");
  EXPECT_EQ(entries[0].processed_text, "Cleaned by the provider.");
  EXPECT_EQ(entries[0].llm_provider, "ollama");
  // The 16000 samples at 16 kHz of the 1.0 s clip give 1000 ms.
  EXPECT_EQ(entries[0].duration_ms, 1000);
  const auto requests = provider_.requests();
  ASSERT_EQ(requests.size(), 1u);
  // The standard mode has no prompt of its own, so the request carries ctx_.default_prompt.
  EXPECT_NE(requests[0].body.find("DEFAULT CLEANUP PROMPT"), std::string::npos);

  // A second call loads the model from disk again.
  Value again =
      CallTool("transcribe_file", {{"file_path", clip}, {"mode", "notes"}, {"model", ""}});
  // The mode is named by its id "notes", yet mode_used reports its name "Notes", and the run uses
  // that mode's en.
  EXPECT_EQ(again["structuredContent"]["mode_used"], "Notes");
  EXPECT_EQ(bridge_.loads(), 2);
  EXPECT_EQ(bridge_.frees(), 2);
  EXPECT_EQ(bridge_.runs()[1].language, "en");
}

TEST_F(PipelineToolsTest, TranscriptionHonoursTheCleanupSwitchAndSurvivesAFailedCleanup) {
  const std::string clip = Clip("clip.wav", 1.0);
  bridge_.AddText(" raw words from k8s");
  SaveState("", true);
  Value off = CallTool("transcribe_file", {{"file_path", clip}, {"mode", ""}, {"model", ""}});
  // With clean-up disabled, the text is the replaced text and no request is sent.
  EXPECT_EQ(off["structuredContent"]["text"], "Raw words from Kubernetes.");
  EXPECT_TRUE(provider_.requests().empty());

  // An unreadable state counts as clean-up on; the provider failing keeps the uncleaned text.
  testing::WriteAll(manager_->Dir() + "/state.json", "{not json");
  provider_.Route("/api/chat", {.status = 500, .body = R"({"error":"overloaded"})"});
  Value failed = CallTool("transcribe_file", {{"file_path", clip}, {"mode", ""}, {"model", ""}});
  EXPECT_EQ(failed["structuredContent"]["success"], true);
  EXPECT_EQ(failed["structuredContent"]["text"], "Raw words from Kubernetes.");
  EXPECT_FALSE(provider_.requests().empty());
  // Both calls stored an entry, including the one whose clean-up failed.
  EXPECT_EQ(EntryCount(), 2);
}

TEST_F(PipelineToolsTest, AFailingStoreIsReportedWithTheModeUsed) {
  const std::string clip = Clip("clip.wav", 1.0);
  bridge_.AddText(" hello");
  // Closing the history makes storing the result fail after the model has run.
  ASSERT_FALSE(log_->Close());
  Value r = CallTool("transcribe_file", {{"file_path", clip}, {"mode", "notes"}, {"model", ""}});
  const Value& out = r["structuredContent"];
  EXPECT_EQ(out["error_code"], "history_write_failed");
  EXPECT_EQ(ResultKeys(out), (std::vector<std::string>{"success", "model_used", "mode_used",
                                                       "error_code", "error"}));
  // mode_used and model_used are already filled when the store fails, so the key list keeps them
  // before error_code.
  EXPECT_EQ(out["mode_used"], "Notes");
  EXPECT_EQ(bridge_.live_models(), 0);
}

// Reprocessing: entries stored through the real writer (so their snapshots exist).
class ReprocessToolTest : public PipelineToolsTest {
 protected:
  // Writes a voice entry in English with the same text at every stage and returns its new id. The
  // mode id and name decide whether the entry is visible to the tools.
  std::int64_t Store(std::string mode_id, std::string mode_name, std::string text) {
    history::Entry e;
    e.timestamp = UTCTime(2026, 3, 1, 10);
    e.mode_id = std::move(mode_id);
    e.mode_name = std::move(mode_name);
    e.mode_language = "en";
    e.source = "voice";
    e.raw_text = text;
    e.replacement_text = text;
    e.processed_text = text;
    e.language = "en";
    e.duration_ms = 1500;
    return log_->AddEntry(e, 0).value();
  }
  // Every call sends the full argument set. include_prompt true makes the view carry prompt_used,
  // and replacement_source stays empty.
  Value Reprocess(std::int64_t id, std::string mode_name, std::string mode_source,
                  std::string llm_mode, bool skip_llm, bool latest = false) {
    return CallTool("reprocess_transcript", {{"id", id},
                                             {"latest", latest},
                                             {"mode_name", mode_name},
                                             {"mode_source", mode_source},
                                             {"replacement_source", ""},
                                             {"llm_mode", llm_mode},
                                             {"skip_llm", skip_llm},
                                             {"include_prompt", true},
                                             {"include_snapshot", false}});
  }
  // On success, the first text content is the JSON view of the new entry; on failure, it is the
  // error message.
  std::string Text(const Value& r) { return r["content"][0]["text"].get<std::string>(); }
};

TEST_F(ReprocessToolTest, LLMModeOnSendsTheDefaultPromptAndSkipLLMWins) {
  const std::int64_t id = Store("standard", "standard", "um hello there");
  Value on = Reprocess(id, "", "", "on", false);
  ASSERT_FALSE(on.value("isError", false)) << Text(on);
  auto requests = provider_.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_NE(requests[0].body.find("DEFAULT CLEANUP PROMPT"), std::string::npos);
  Value view = base::json::Parse(Text(on)).value();
  // Reprocessing adds a new entry with a larger id rather than editing the original.
  EXPECT_GT(view["id"].get<std::int64_t>(), id);
  EXPECT_EQ(view["processed_text"], "Cleaned by the provider.");
  EXPECT_EQ(view["prompt_used"], "DEFAULT CLEANUP PROMPT");

  // skip_llm true overrides llm_mode "on": the request count stays at 1, and "um hello there"
  // becomes "Hello there." without the provider.
  Value skipped = Reprocess(id, "", "", "on", true);
  ASSERT_FALSE(skipped.value("isError", false)) << Text(skipped);
  EXPECT_EQ(provider_.requests().size(), 1u);
  EXPECT_EQ(base::json::Parse(Text(skipped)).value()["processed_text"], "Hello there.");
}

TEST_F(ReprocessToolTest, ModeNameOverridesModeSourceAndTheOriginalStaysAsItWas) {
  const std::int64_t id = Store("standard", "standard", "shopping list k8s");
  const history::Entry before = log_->ByID(id).value();
  // A mode source that would fail on its own is not looked at.
  Value r = Reprocess(id, "Notes", "bogus", "off", false);
  ASSERT_FALSE(r.value("isError", false)) << Text(r);
  Value view = base::json::Parse(Text(r)).value();
  EXPECT_EQ(view["mode_name"], "Notes");
  // The original rules (none) stay: only the mode changed.
  EXPECT_EQ(view["processed_text"], "Shopping list k8s.");
  // The original entry compares equal to its earlier copy, and the new one links back through
  // reprocessed_from_entry_id.
  EXPECT_EQ(log_->ByID(id).value(), before);
  EXPECT_EQ(log_->ByID(view["id"].get<std::int64_t>()).value().reprocessed_from_entry_id, id);

  // Without a mode_name, the same bogus source is looked at and fails with isError.
  Value bad = Reprocess(id, "", "bogus", "off", false);
  EXPECT_TRUE(bad.value("isError", false));
  EXPECT_EQ(Text(bad), "invalid mode source \"bogus\"");
}

TEST_F(ReprocessToolTest, IntoAPrivateModeIsRefusedAndStoresNothing) {
  const std::int64_t id = Store("standard", "standard", "dear diary");
  const std::int64_t count = EntryCount();
  // A private mode is refused with the same not-found text as an unknown mode, and no entry is
  // added.
  Value r = Reprocess(id, "Journal", "", "off", false);
  EXPECT_TRUE(r.value("isError", false));
  EXPECT_EQ(Text(r), "mode \"Journal\" not found");
  EXPECT_EQ(EntryCount(), count);
}

TEST_F(ReprocessToolTest, TargetsAndHiddenEntries) {
  // An entry stored in the private journal mode is hidden, so looking it up by id reports not
  // found.
  const std::int64_t hidden = Store("journal", "Journal", "secret");
  Value r = Reprocess(hidden, "", "", "off", false);
  EXPECT_EQ(Text(r), "transcript " + std::to_string(hidden) + " not found");
  // With latest true, the id is ignored. The only entry is hidden, so the visible history counts
  // as empty.
  Value empty = Reprocess(0, "", "", "off", false, /*latest=*/true);
  EXPECT_EQ(Text(empty), "history is empty");

  const std::int64_t visible = Store("standard", "standard", "newest visible");
  // latest picks the newest visible entry even though id 999 matches nothing.
  Value latest = Reprocess(999, "", "", "off", false, /*latest=*/true);
  ASSERT_FALSE(latest.value("isError", false)) << Text(latest);
  Value view = base::json::Parse(Text(latest)).value();
  EXPECT_GT(view["id"].get<std::int64_t>(), visible);
  // The stored raw text "newest visible" comes back capitalised in the reprocessed entry.
  EXPECT_EQ(view["raw_text"], "Newest visible");
}

}  // namespace
}  // namespace talvor::mcp
