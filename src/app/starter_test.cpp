/*
 * Tests DictationStarter and gateDictationStarter against the model rig, with a fake registrar,
 * key tap, clock and timers and recording settings and onboarding services. Each test starts the
 * body and waits for the hotkey registrations that show the loop is up. The fixture's destructor
 * closes the toggle queue and drains the workers so that the loop ends.
 */
#include "app/starter.h"

#include <gtest/gtest.h>

#include <thread>

#include "app/model_rig.h"
#include "testing/gate.h"
#include "testing/log_capture.h"
#include "testing/recording_services.h"

namespace talvor::app {
namespace {

using talvor::testing::LogCapture;

// Prompt counts its calls and reports the current trust without changing it, so tests grant trust
// themselves.
class FakeAccessibility final : public hotkey::Accessibility {
 public:
  bool Trusted() override { return trusted.load(); }
  bool Prompt() override {
    ++prompts;
    return trusted.load();
  }
  std::atomic<bool> trusted{false};
  std::atomic<int> prompts{0};
};

class StarterTest : public ::testing::Test {
 protected:
  StarterTest() {
    rig_.LoadModelConfig("small");
    rig_.MakeModes(rig_.cfg().Modes());
    rig_.MakeModelMenu();
  }
  ~StarterTest() override {
    // The loop ends when the toggle queue closes; then the workers can drain.
    queues_.toggles.Close();
    rig_.workers.RequestStop();
    rig_.workers.Drain(base::kSecond * 30);
  }

  StarterDeps Deps() {
    StarterDeps d;
    d.loop = rig_.LoopDeps();
    // Cleared so that the starter's own manager is the only one registering with the fake
    // registrar.
    d.loop.hotkeys = nullptr;
    d.queues = queues_;
    d.settings = &settings_;
    d.onboarding = &onboarding_;
    d.model_menu = rig_.model_menu.get();
    // Only hud_style is set, so the constructor keeps these targets instead of deriving them from
    // the tray and HUD.
    d.display.hud_style = [this](const std::string& s) { rig_.events.Add("hud style " + s); };
    d.hotkey_platform = {&rig_.registrar, {&rig_.tap, &rig_.timers, base::kMillisecond * 50}};
    d.models = rig_.Env();
    d.timers = &rig_.timers;
    // Records the error instead of exiting, so a registration failure can be asserted.
    d.fatal = [this](const base::Error& err) { rig_.events.Add("fatal " + err.message()); };
    return d;
  }

  // Waits until the loop runs (its ready line is logged after the hotkeys are registered).
  bool WaitHotkeys() {
    return talvor::testing::WaitUntil([&] { return rig_.registrar.Registrations() >= PressKeys(); });
  }
  // The press hotkeys the configuration binds (toggle, mode and settings when set).
  int PressKeys() {
    const config::Combos c = rig_.cfg().Combos();
    // Booleans add as 0 or 1; for example, toggle and mode set with settings empty gives 2.
    return !c.toggle.IsEmpty() + !c.mode.IsEmpty() + !c.settings.IsEmpty();
  }

  // The starter outlives its event-loop worker, which the destructor ends.
  DictationStarter& MakeStarter() {
    starter_ = std::make_unique<DictationStarter>(Deps());
    return *starter_;
  }

  rig::ModelRig rig_;
  // The starter overwrites actions with the hotkey manager's channel, so the loop does not read
  // the channel given here.
  LoopInputs queues_ = LoopInputs::WithActions(base::Chan<hotkey::Action>());
  talvor::testing::RecordingSettingsService settings_;
  talvor::testing::RecordingOnboardingService onboarding_;
  std::unique_ptr<DictationStarter> starter_;
};

TEST_F(StarterTest, BodyRunsOnceFromTwoThreads) {
  DictationStarter& starter = MakeStarter();
  std::thread a([&] { starter.Start(); });
  std::thread b([&] { starter.Start(); });
  a.join();
  b.join();
  ASSERT_TRUE(WaitHotkeys());
  ASSERT_TRUE(talvor::testing::WaitUntil([&] { return settings_.Count("SetModeControlFunc") == 1; }));
  // The loop answers control requests once it runs.
  const auto dictation = settings_.installed().dictation;
  ASSERT_TRUE(dictation);
  auto status = dictation(runtimecontrol::DictationRequest{.action = "status", .mode_ref = "", .llm_mode = "", .capture_mode = ""});
  ASSERT_TRUE(status.ok()) << status.error().message();
  EXPECT_EQ(status.value().state, "idle");

  starter.Start();
  // A third Start after the body has run must not build a second manager, so registrations still
  // equal the bound press keys.
  EXPECT_EQ(rig_.registrar.Registrations(), PressKeys()) << "one hotkey manager";
  // No model was installed in this fixture, so the body sends its no-model notice exactly once.
  EXPECT_EQ(rig_.events.Matching("notify "),
            std::vector<std::string>{"notify Talvor: No model installed — open the Models menu to download one"});
  EXPECT_EQ(settings_.Count("SetDictationControlFunc"), 1);
}

TEST_F(StarterTest, AskingTheWorkersToStopEndsTheEventLoop) {
  MakeStarter().Start();
  ASSERT_TRUE(WaitHotkeys());
  // Quit asks every worker to stop and then waits for them: the loop must be one that ends.
  rig_.workers.RequestStop();
  EXPECT_EQ(rig_.workers.Drain(base::kSecond * 30), std::vector<std::string>{});
}

TEST_F(StarterTest, BridgesAndHotkeyCaptureAreInstalled) {
  // Installing and reconciling puts a model in the slot, so the body skips the notice.
  rig_.Install("small");
  reconcileModelMenuAndTranscriber(rig_.cfg(), nullptr, rig_.slot, "test", rig_.Env());
  DictationStarter& starter = MakeStarter();
  starter.Start();
  ASSERT_TRUE(WaitHotkeys());
  ASSERT_TRUE(talvor::testing::WaitUntil([&] { return settings_.Count("SetModeControlFunc") == 1; }));
  // The order matches the body: the capture hook, then the dictation and mode bridges.
  EXPECT_EQ(settings_.Calls(), (std::vector<std::string>{"SetHotkeyCaptureFunc", "SetDictationControlFunc",
                                                          "SetModeControlFunc"}));
  EXPECT_EQ(onboarding_.Calls(), std::vector<std::string>{"SetHotkeyCaptureFunc"});
  EXPECT_TRUE(rig_.events.Matching("notify ").empty()) << "a model is loaded";

  auto mode = settings_.installed().mode;
  ASSERT_TRUE(mode);
  // For an empty reference the mode bridge answers with the controller's effective mode.
  auto got = mode("");
  ASSERT_TRUE(got.ok()) << got.error().message();
  EXPECT_EQ(got.value().mode_id, rig_.modes->Resolution().effective_mode.id);

  // A shortcut capture on either page suspends the hotkeys and resumes them afterwards.
  settings_.installed().hotkey_capture(true);
  // Suspending leaves nothing registered; resuming brings back one registration per bound press
  // key.
  EXPECT_TRUE(rig_.registrar.Registered().empty());
  settings_.installed().hotkey_capture(false);
  EXPECT_EQ(static_cast<int>(rig_.registrar.Registered().size()), PressKeys());
  onboarding_.hotkey_capture()(true);
  EXPECT_TRUE(rig_.registrar.Registered().empty());
  onboarding_.hotkey_capture()(false);
  EXPECT_EQ(static_cast<int>(rig_.registrar.Registered().size()), PressKeys());
}

TEST_F(StarterTest, ConfigurationChangesReachTheHandler) {
  DictationStarter& starter = MakeStarter();
  starter.Start();
  ASSERT_TRUE(WaitHotkeys());
  ASSERT_TRUE(talvor::testing::WaitUntil([&] { return settings_.Count("SetModeControlFunc") == 1; }));
  // Rewrites the file with hud_style: bars; the reload's change event must reach the hud_style
  // target set in Deps.
  talvor::testing::WriteAll(rig_.cfg().Dir() + "/config.yaml",
                            "smart_paste: false\nmodel: small\nmodels_dir: \"" + rig_.models_dir +
                                "\"\nmodel_unload_timeout_seconds: 0\nhud_style: bars\n");
  rig_.cfg().ReloadNow();
  EXPECT_EQ(rig_.events.Matching("hud style"), std::vector<std::string>{"hud style bars"});
}

TEST_F(StarterTest, HotkeyRegistrationFailureIsFatal) {
  // Refusing the toggle combo makes hotkey::Manager::New fail, and the body hands that error to
  // fatal.
  rig_.registrar.Refuse(rig_.cfg().Combos().toggle);
  DictationStarter& starter = MakeStarter();
  starter.Start();
  ASSERT_TRUE(rig_.events.WaitFor("fatal "));
  EXPECT_TRUE(rig_.events.Matching("fatal ")[0].starts_with("fatal hotkey: register toggle: "));
  // The body returns right after fatal, so no service hook is installed.
  EXPECT_TRUE(settings_.Calls().empty()) << "nothing after the failure";
}

class TrustGateTest : public StarterTest {
 protected:
  // service says whether the onboarding service runs, which decides whether the gate may prompt.
  TrustGate Gate(bool onboarding, bool service) {
    return {.onboarding_active = onboarding, .onboarding_service = service, .access = &access_,
            .workers = &rig_.workers, .timers = &rig_.timers};
  }
  FakeAccessibility access_;
};

TEST_F(TrustGateTest, TrustedOrNotOnboardingStartsAtOnce) {
  struct Row {
    bool trusted, onboarding;
  };
  // These are the three rows that start at once: trusted with or without onboarding, and untrusted
  // without it.
  for (Row row : {Row{true, true}, Row{true, false}, Row{false, false}}) {
    access_.trusted = row.trusted;
    int calls = 0;
    gateDictationStarter(Gate(row.onboarding, true), [&] { ++calls; });
    EXPECT_EQ(calls, 1) << row.trusted << row.onboarding;
  }
  EXPECT_EQ(access_.prompts.load(), 0);
  // None of these rows spawns a poller worker.
  EXPECT_EQ(rig_.workers.Running(), 0u);
}

TEST_F(TrustGateTest, UntrustedDuringOnboardingWaitsForTheGrant) {
  DictationStarter& starter = MakeStarter();
  gateDictationStarter(Gate(true, true), [&] { starter.Start(); });
  // Waits until the one-second poll has armed its timer before the fake clock is moved.
  ASSERT_TRUE(rig_.timers.WaitArmed(1, base::kSecond * 10));
  rig_.clock.Advance(base::kSecond);
  rig_.clock.Advance(base::kSecond);
  EXPECT_FALSE(starter.started());
  EXPECT_EQ(rig_.registrar.Registrations(), 0);
  EXPECT_EQ(access_.prompts.load(), 0) << "the onboarding page asks for it";

  LogCapture log;
  access_.trusted = true;
  // The next tick sees trust and calls start, which spawns the body.
  rig_.clock.Advance(base::kSecond);
  ASSERT_TRUE(WaitHotkeys());
  EXPECT_TRUE(starter.started());
  EXPECT_TRUE(log.Has("accessibility: granted during onboarding"));
}

TEST_F(TrustGateTest, OnboardingWithoutItsServicePromptsOnceThenPolls) {
  std::atomic<int> later{0};
  // Without the service the gate prompts once and, because the prompt reports untrusted, falls
  // back to polling.
  gateDictationStarter(Gate(true, false), [&] { later.fetch_add(1); });
  EXPECT_EQ(access_.prompts.load(), 1);
  EXPECT_EQ(later.load(), 0);
  ASSERT_TRUE(rig_.timers.WaitArmed(1, base::kSecond * 10));
  access_.trusted = true;
  rig_.clock.Advance(base::kSecond);
  ASSERT_TRUE(talvor::testing::WaitUntil([&] { return later.load() == 1; }));
  EXPECT_EQ(access_.prompts.load(), 1);
}

}  // namespace
}  // namespace talvor::app
