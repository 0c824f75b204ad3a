// The local control API end to end: the command line's clients and raw requests go through a
// real settings service on 127.0.0.1, whose control routes reach the event loop over the
// control bridges.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <thread>

#include "app/control_bridge.h"
#include "app/test_rig.h"
#include "runtimecontrol/client.h"
#include "runtimecontrol/endpoint_file.h"
#include "testing/raw_http.h"
#include "ui/settings_server.h"

namespace talvor::app {
namespace {

using ::testing::IsEmpty;

// The two modes give the tests both a name and an id to use: "Email" resolves to the id email,
// while "x" matches neither and is refused.
constexpr const char* kControlConfig = R"(smart_paste: false
modes:
  - id: notes
    name: Notes
  - id: email
    name: Email
)";

// Each test gets its own rig, settings service and loop inputs. The loop thread exists only after
// StartLoop, so a test that skips it sees the service with no bridges installed.
class ControlAPITest : public ::testing::Test {
 protected:
  void SetUp() override {
    rig_.Standard(kControlConfig);
    auto started = ui::StartSettingsServer(rig_.cfg(), rig_.history(), std::nullopt);
    ASSERT_TRUE(started.ok()) << started.error().message();
    server_ = std::move(started).value();
    // The token is loaded from the config directory only after the service has started. Every Call
    // sends it unless the test passes a different one.
    auto endpoint = runtimecontrol::Load(dir());
    ASSERT_TRUE(endpoint.ok()) << endpoint.error().message();
    token_ = endpoint->token;
  }
  void TearDown() override {
    // The loop is joined before the service stops, so its thread has returned before deps_ and in_
    // are destroyed. Cancel ends any capture a test left running.
    StopLoop();
    if (server_) server_->Stop();
    rig_.capturer().Cancel();
  }

  std::string dir() { return rig_.cfg().Dir(); }

  // The bridges installed as the runtime installs them, with the loop serving their queues.
  void StartLoop() {
    // No timers are passed, so the bridges use the system timers with the real 2 s offer limit and
    // 10 s reply limit.
    server_->SetDictationControlFunc(DictationControlBridge(in_.dictation));
    server_->SetModeControlFunc(ModeControlBridge(in_.mode));
    deps_ = rig_.LoopDeps();
    loop_ = std::thread([this] { runEventLoop(deps_, in_); });
  }
  void StopLoop() {
    // TearDown always calls this, so a test that never started the loop must return here without
    // joining.
    if (!loop_.joinable()) return;
    // The join below relies on runEventLoop returning once the toggles channel is closed.
    in_.toggles.Close();
    loop_.join();
  }

  talvor::testing::RawResponse Call(const std::string& method, const std::string& path,
                                    const std::string& body = "", std::string token = "") {
    // An empty token means the fixture's own; a test sends token_ + "x" to get a 401.
    if (token.empty()) token = token_;
    const std::string host = "127.0.0.1:" + std::to_string(server_->port());
    std::vector<std::string> headers = {"X-Talvor-Control-Token: " + token};
    if (!body.empty()) headers.push_back("Content-Type: application/json");
    talvor::testing::RawConnection c(server_->port());
    EXPECT_TRUE(c.Send(talvor::testing::RawRequest(method, path, host, headers, body)));
    auto got = c.Read();
    EXPECT_TRUE(got.has_value()) << method << " " << path;
    // A failed read is already reported above. The empty response returned in its place makes the
    // caller's status checks fail instead of throwing.
    return got.value_or(talvor::testing::RawResponse{});
  }

  // Status, body and content type of one answer.
  void ExpectAnswer(const talvor::testing::RawResponse& got, int status, const std::string& body) {
    EXPECT_EQ(got.status, status) << body;
    EXPECT_EQ(got.body, body);
    // The check requires JSON for a 200 and plain UTF-8 text for every other status.
    EXPECT_EQ(got.Header("Content-Type"),
              status == 200 ? "application/json" : "text/plain; charset=utf-8")
        << body;
  }

  rig::LoopRig rig_;
  std::unique_ptr<ui::SettingsServer> server_;
  std::string token_;
  LoopInputs in_ = LoopInputs::WithActions(base::Chan<hotkey::Action>(8));
  DictationDeps deps_;
  std::thread loop_;
};

TEST_F(ControlAPITest, BeforeTheBridgesAndWithAWrongToken) {
  // With no bridge installed yet, both control routes answer 503 with the same text.
  ExpectAnswer(Call("GET", "/runtime/dictation"), 503, "runtime control unavailable\n");
  ExpectAnswer(Call("POST", "/runtime/mode", R"({"mode_ref":"notes"})"), 503,
               "runtime control unavailable\n");
  // The command line's clients keep the service's answer.
  auto status = runtimecontrol::getDictationStatus(dir());
  ASSERT_FALSE(status.ok());
  const auto* typed = base::As<runtimecontrol::dictationRequestError>(status.error());
  ASSERT_NE(typed, nullptr) << status.error().message();
  EXPECT_EQ(typed->status, 503);
  // The client drops the service's trailing newline and keeps the 503 in a typed error.
  EXPECT_EQ(status.error().message(), "runtime control unavailable");
  // An answer, though not a good one: the mode getter passes the service's text on.
  auto mode = runtimecontrol::getRuntimeModeStatus(dir());
  ASSERT_FALSE(mode.ok());
  EXPECT_EQ(mode.error().message(), "runtime control unavailable");

  StartLoop();
  // Even with the bridges and the loop running, a wrong token gets 401, and the start never
  // reaches the capturer, which stays idle.
  const auto wrong = Call("POST", "/runtime/dictation", R"({"action":"start"})", token_ + "x");
  EXPECT_EQ(wrong.status, 401);
  EXPECT_EQ(wrong.body, "unauthorized\n");
  EXPECT_EQ(rig_.capturer().CurrentState(), audio::StateIdle);
}

TEST_F(ControlAPITest, DictationThroughTheLoop) {
  StartLoop();
  rig_.recogniser.AddText("Control route words.");
  // Blocking the recogniser holds the job in processing, so the refused start during processing
  // can be seen before the job finishes.
  rig_.recogniser.Block();
  ExpectAnswer(Call("GET", "/runtime/dictation"), 200, "{\"state\":\"idle\"}\n");
  ExpectAnswer(Call("POST", "/runtime/dictation", R"({"action":"start"})"), 200,
               "{\"state\":\"recording\",\"capture_mode\":\"dictation\"}\n");
  // Each busy state refuses a new start with 409 and its own reason: recording here, processing
  // after the stop.
  ExpectAnswer(Call("POST", "/runtime/dictation", R"({"action":"start"})"), 409,
               "dictation is already recording\n");
  ASSERT_TRUE(rig_.Feed(16'000));
  ExpectAnswer(Call("POST", "/runtime/dictation", R"({"action":"stop"})"), 200,
               "{\"state\":\"processing\",\"capture_mode\":\"dictation\"}\n");
  ExpectAnswer(Call("POST", "/runtime/dictation", R"({"action":"start"})"), 409,
               "dictation is still processing\n");
  rig_.recogniser.Unblock();
  // After Unblock, the history refresh event and the drained workers show the job finished before
  // its single entry is read.
  ASSERT_TRUE(rig_.events.WaitFor("history refresh"));
  ASSERT_THAT(rig_.workers.Drain(base::kSecond * 30), IsEmpty());
  ASSERT_EQ(rig_.Entries().size(), 1u);
  EXPECT_EQ(rig_.Entries()[0].processed_text, "Control route words.");

  // The command line's own clients on the same route, for a recording too short to keep.
  auto started = runtimecontrol::callDictationControl(dir(), "start", "", "", "quick_capture");
  ASSERT_TRUE(started.ok()) << started.error().message();
  EXPECT_EQ(*started, (runtimecontrol::DictationStatus{"recording", "quick_capture"}));
  ASSERT_TRUE(rig_.Feed(1'000));
  auto stopped = runtimecontrol::callDictationControl(dir(), "stop", "", "", "");
  ASSERT_TRUE(stopped.ok()) << stopped.error().message();
  // Stop answers idle with no capture mode, the state stopDictation leaves when it drops a take.
  // No job ran, so the history still holds one entry.
  EXPECT_EQ(*stopped, (runtimecontrol::DictationStatus{"idle", ""}));
  EXPECT_EQ(rig_.Entries().size(), 1u);
}

TEST_F(ControlAPITest, StartFailuresReachTheClient) {
  StartLoop();
  // On this route an unknown mode is a 500, not the mode route's 400. The lookup fails after the
  // model check and sends no notification.
  ExpectAnswer(Call("POST", "/runtime/dictation", R"({"action":"start","mode_ref":"x"})"), 500,
               "mode \"x\" not found\n");
  // Emptying the model slot makes startDictation notify kNoModelInstalled and return unavailable,
  // which the service answers with 503.
  if (auto t = rig_.slot.Replace(nullptr)) t->Close();
  ExpectAnswer(Call("POST", "/runtime/dictation", R"({"action":"start"})"), 503,
               "runtime control unavailable\n");
  EXPECT_THAT(rig_.events.Matching("notify"),
              ::testing::ElementsAre("notify Talvor: " + std::string(kNoModelInstalled)));
  EXPECT_EQ(rig_.capturer().CurrentState(), audio::StateIdle);
  // The client keeps the status and the message.
  auto got = runtimecontrol::callDictationControl(dir(), "start", "", "", "");
  ASSERT_FALSE(got.ok());
  const auto* typed = base::As<runtimecontrol::dictationRequestError>(got.error());
  ASSERT_NE(typed, nullptr) << got.error().message();
  EXPECT_EQ(typed->status, 503);
  // Unlike the raw answer, the typed error's message has no trailing newline.
  EXPECT_EQ(typed->message, "runtime control unavailable");
}

TEST_F(ControlAPITest, ModeThroughTheLoop) {
  StartLoop();
  // The mode route refuses an unknown reference with 400, accepts a mode's name, and answers with
  // that mode's id.
  ExpectAnswer(Call("POST", "/runtime/mode", R"({"mode_ref":"x"})"), 400,
               "mode \"x\" not found\n");
  ExpectAnswer(Call("POST", "/runtime/mode", R"({"mode_ref":"Email"})"), 200,
               "{\"mode_id\":\"email\",\"mode_name\":\"Email\"}\n");
  auto current = runtimecontrol::getRuntimeModeStatus(dir());
  ASSERT_TRUE(current.ok()) << current.error().message();
  EXPECT_TRUE(current->responded);
  EXPECT_EQ(current->mode_id, "email");
  EXPECT_EQ(current->mode_name, "Email");
  auto set = runtimecontrol::callModeControl(dir(), "notes");
  ASSERT_TRUE(set.ok()) << set.error().message();
  EXPECT_EQ(*set, (runtimecontrol::ModeStatus{"notes", "Notes"}));
  EXPECT_EQ(rig_.modes->Resolution().manual_mode.id, "notes");
}

}  // namespace
}  // namespace talvor::app
