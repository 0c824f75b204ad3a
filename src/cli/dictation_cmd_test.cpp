// The dictation and quick-capture commands through the real binary; a loopback fake with a
// runtime-control.json beside config.yaml stands in for the running application.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "base/filepath.h"
#include "cli/fake_control_app.h"
#include "runtimecontrol/endpoint_file.h"
#include "testing/closed_port.h"
#include "testing/run_talvor.h"
#include "testing/temp_home.h"

namespace talvor::cli {
namespace {

using base::filepath::Join;
using testing::RunResult;

// The start usage line, which is the only usage that lists --mode and --llm.
constexpr const char* kStartUsage =
    "usage: talvor dictation start [--mode <name|id>] [--llm <on|off>] [--config <path>]\n";

// Each test gets its own config directory under a temporary home. Run appends --config pointing at
// config.yaml there, so the command finds the endpoint file that Endpoint writes beside it.
class LiveCaptureTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = Join(testing::TempHome(), "cfg");
    std::filesystem::create_directories(dir_);
  }
  // Takes args by value because it appends to its own copy; --config goes last, after the action
  // word, where the action's flag set parses it.
  RunResult Run(std::vector<std::string> args) {
    args.push_back("--config");
    args.push_back(Join(dir_, "config.yaml"));
    return testing::RunTalvor(args);
  }
  // Writes the endpoint file with the token that the fake app's recorded requests are later
  // checked against.
  void Endpoint(const std::string& url) { ASSERT_FALSE(runtimecontrol::Save(dir_, url, "tok-123", 0)); }
  std::string dir_;
};

// Every case fails or prints help before any control request is made, which the empty request list
// at the end confirms.
TEST_F(LiveCaptureTest, ArgumentErrorsSendNothing) {
  FakeApp app;
  Endpoint(app.url());
  struct Case {
    std::vector<std::string> args;
    std::string err_prefix;
    std::string err_contains;
    int status;
  };
  const std::string top = "usage: talvor dictation <start|stop|status> [flags]\n";
  // The statuses follow the code. A missing or unknown action, extra words and an invalid llm
  // value give 1. Flag parse errors give 2. -h gives 0 after printing the usage and flag list.
  for (const Case& c : {
           Case{{"dictation"}, top, "", 1},
           Case{{"dictation", "pause"}, "unknown dictation subcommand \"pause\"\n" + top, "", 1},
           Case{{"dictation", "start", "--bogus"}, kStartUsage, "--bogus", 2},
           Case{{"dictation", "status", "-h"}, "usage: talvor dictation status [--config <path>]\n", "--config", 0},
           Case{{"dictation", "stop", "--mode", "x"}, "usage: talvor dictation stop [--config <path>]\n", "mode", 2},
           Case{{"quick-capture", "stop", "extra"}, "usage: talvor quick-capture stop [--config <path>]\n", "", 1},
           Case{{"dictation", "start", "--llm", "yes"}, "error: invalid llm mode \"yes\"\n", "", 1},
       }) {
    // The trace label is the action word, or the command word when there is no action.
    SCOPED_TRACE(c.args.size() > 1 ? c.args[1] : c.args[0]);
    // The no-words and unknown-word cases must not see --config either.
    RunResult r = c.args.size() < 3 ? testing::RunTalvor(c.args) : Run(c.args);
    EXPECT_EQ(r.status, c.status) << r.err;
    EXPECT_EQ(r.out, "");
    // Only a prefix and a substring are checked, so the flag listing or error message that follows
    // the usage is not fixed exactly. An empty err_contains always matches.
    EXPECT_TRUE(r.err.starts_with(c.err_prefix)) << r.err;
    EXPECT_NE(r.err.find(c.err_contains), std::string::npos) << r.err;
  }
  EXPECT_TRUE(app.requests().empty());
}

// Each case sets the fake's answer, runs one command, and checks the output line and the single
// request it sent: method, route, token and JSON body.
TEST_F(LiveCaptureTest, SuccessLines) {
  FakeApp app;
  // A trailing slash in the endpoint URL still reaches the route itself.
  Endpoint(app.url() + "/");
  struct Case {
    std::vector<std::string> args;
    std::string answer;
    std::string out;
    std::string method;
    std::string body;  // empty for GET
  };
  for (const Case& c : {
           // Mode and llm values are trimmed before sending, and the llm value keeps its case.
           Case{{"dictation", "start", "--mode", " Email ", "--llm", " OFF "},
                R"({"state":"recording","capture_mode":"dictation"})", "dictation started\n", "POST",
                R"({"action":"start","mode_ref":"Email","llm_mode":"OFF","capture_mode":"dictation"})"},
           Case{{"dictation", "start"}, R"({"state":"processing"})",
                "dictation request accepted (state: processing)\n", "POST",
                R"({"action":"start","capture_mode":"dictation"})"},
           Case{{"quick-capture", "start"}, R"({"state":"recording","capture_mode":"quick_capture"})",
                "quick capture started\n", "POST", R"({"action":"start","capture_mode":"quick_capture"})"},
           Case{{"dictation", "stop"}, R"({"state":"processing","capture_mode":"dictation"})",
                "dictation stopped; transcription in progress\n", "POST",
                R"({"action":"stop","capture_mode":"dictation"})"},
           Case{{"quick-capture", "stop"}, R"({"state":"processing","capture_mode":"quick_capture"})",
                "quick capture stopped; transcription will be saved to Inbox\n", "POST",
                R"({"action":"stop","capture_mode":"quick_capture"})"},
           Case{{"dictation", "stop"}, R"({"state":"idle"})", "dictation stop request accepted (state: idle)\n",
                "POST", R"({"action":"stop","capture_mode":"dictation"})"},
           Case{{"quick-capture", "status"}, R"({"state":"recording","capture_mode":"quick_capture"})",
                "state: recording\ncapture_mode: quick_capture\n", "GET", ""},
           Case{{"dictation", "status"}, R"({"state":"idle"})", "state: idle\n", "GET", ""},
       }) {
    SCOPED_TRACE(c.out);
    // The value is copied into the lambda because the stored answer function outlives this
    // iteration's case.
    const std::string answer = c.answer;
    app.Answer(200, [answer](const httplib::Request&) { return answer; });
    // Requests accumulate on one fake across cases, so the count is compared with the count from
    // before this run.
    const size_t before = app.requests().size();
    RunResult r = Run(c.args);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, "");
    auto reqs = app.requests();
    ASSERT_EQ(reqs.size(), before + 1);
    EXPECT_EQ(reqs.back().method, c.method);
    EXPECT_EQ(reqs.back().path, "/runtime/dictation");
    EXPECT_EQ(reqs.back().token, "tok-123");
    EXPECT_EQ(reqs.back().body, c.body);
  }
}

// A non-success answer becomes status 1 and one error line. The body's trailing newline is not
// doubled, and an empty body falls back to "request failed with status 500".
TEST_F(LiveCaptureTest, FailureLines) {
  FakeApp app;
  Endpoint(app.url());
  struct Case {
    int status;
    std::string body;
    std::string err;
  };
  for (const Case& c : {Case{409, "dictation is already recording\n", "dictation: dictation is already recording\n"},
                        Case{500, "", "dictation: request failed with status 500\n"},
                        Case{500, "mode \"x\" not found", "dictation: mode \"x\" not found\n"}}) {
    const std::string body = c.body;
    app.Answer(c.status, [body](const httplib::Request&) { return body; });
    RunResult r = Run({"dictation", "start"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, c.err);
  }
}

// Four endpoint problems are checked in sequence on the same directory: no endpoint file, a closed
// port, a host the command reports as not loopback, and an empty token.
TEST_F(LiveCaptureTest, NoApplicationOrStaleOrForeignEndpoint) {
  RunResult none = Run({"dictation", "status"});
  EXPECT_EQ(none.status, 1);
  EXPECT_EQ(none.err, "dictation: Talvor is not running\n");

  testing::ClosedPort closed;
  ASSERT_NE(closed.port(), 0);
  // Nothing listens on this port, so the connection fails and is reported as unavailable control.
  Endpoint("http://" + closed.Address());
  RunResult stale = Run({"quick-capture", "start"});
  EXPECT_EQ(stale.status, 1);
  EXPECT_EQ(stale.err,
            "quick-capture: live dictation control is unavailable; make sure the app is running and ready\n");

  FakeApp app;
  // This endpoint keeps the fake's port but uses host 127.0.0.2. The command refuses it before
  // sending, so the fake records no request.
  Endpoint("http://127.0.0.2:" + app.url().substr(app.url().rfind(':') + 1));
  RunResult foreign = Run({"dictation", "stop"});
  EXPECT_EQ(foreign.status, 1);
  EXPECT_EQ(foreign.err, "dictation: runtime control endpoint is not a loopback address\n");
  EXPECT_TRUE(app.requests().empty());

  // Overwrites the endpoint file with an empty token.
  ASSERT_FALSE(runtimecontrol::Save(dir_, app.url(), "", 0));
  RunResult incomplete = Run({"dictation", "status"});
  EXPECT_EQ(incomplete.status, 1);
  EXPECT_EQ(incomplete.err, "dictation: runtime control endpoint is incomplete\n");
}

}  // namespace
}  // namespace talvor::cli
