/*
 * Each test gets data and record directories under the temporary home, a fake chat endpoint
 * answering with kCleaned, and a config.yaml that makes that endpoint the clean-up back-end. Run
 * passes the config and the record directory to every invocation. The readers then inspect what
 * the binary left: clipboard records, history rows and their count, and the requests the endpoint
 * received. SetUp has to run before the other helpers, since it creates the directories and config
 * they use.
 */
#pragma once

// The fixture of the text and history command tests through the real binary: a data directory
// of its own (named by --config), a loopback LLM provider as the clean-up back-end, the
// recorded clipboard, and reads of the history the binary wrote.

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "base/filepath.h"
#include "proc/runner.h"
#include "testing/binary_history.h"
#include "testing/fake_llm_server.h"
#include "testing/files.h"
#include "testing/run_talvor.h"
#include "testing/temp_home.h"

namespace talvor::cli {

// Substring check for command output.
inline bool Has(const std::string& hay, const std::string& needle) { return hay.find(needle) != std::string::npos; }

class CLIBinaryTest : public ::testing::Test {
 protected:
  static constexpr const char* kChatPath = "/v1/chat/completions";
  static constexpr const char* kCleaned = "Cleaned by the model.";

  // Every test is skipped when the build lacks test hooks. Otherwise both directories exist before
  // the config is written into dir_.
  void SetUp() override {
#ifndef TALVOR_TEST_HOOKS
    GTEST_SKIP() << "the binary of this build has no test hooks";
#endif
    dir_ = base::filepath::Join(testing::TempHome(), "data");
    records_ = base::filepath::Join(testing::TempHome(), "records");
    std::filesystem::create_directories(dir_);
    std::filesystem::create_directories(records_);
    ASSERT_TRUE(llm_.started());
    // A chat completion whose message content is kCleaned; a test can call Reply again to change
    // status or body.
    Reply(200, std::string(R"({"choices":[{"message":{"content":")") + kCleaned + R"("}}]})");
    WriteConfig("");
  }

  void Reply(int status, std::string body) { llm_.Route(kChatPath, {.status = status, .body = std::move(body)}); }

  // config.yaml with the loopback provider as the clean-up back-end, then `extra`.
  void WriteConfig(const std::string& extra) {
    testing::WriteAll(Config(),
                      "llm_backend: custom:loop\n"
                      "custom_llm_providers:\n"
                      "    - name: Loop\n"
                      "      provider_id: loop\n"
                      "      protocol: openai_compatible\n"
                      "      auth_mode: none\n"
                      "      base_url: " + llm_.URL() + "\n"
                      "      chat_endpoint_path: " + kChatPath + "\n"
                      "      selected_model: loop-m\n" + extra);
  }

  std::string Config() const { return base::filepath::Join(dir_, "config.yaml"); }

  // Appends --config so every run uses this fixture's config, and sets TALVOR_TEST_RECORD_DIR so
  // the binary's records land in records_.
  testing::RunResult Run(std::vector<std::string> args, std::optional<std::string> stdin_text = std::nullopt) {
    args.push_back("--config");
    args.push_back(Config());
    testing::RunOptions opts;
    opts.stdin_text = std::move(stdin_text);
    opts.env = {{"TALVOR_TEST_RECORD_DIR", records_}};
    return testing::RunTalvor(args, opts);
  }

  // Stores a text without clean-up; the new entry's id, or -1.
  std::int64_t Import(const std::string& text, std::vector<std::string> extra = {}) {
    std::vector<std::string> args = {"import-text", text, "--llm", "off"};
    args.insert(args.end(), extra.begin(), extra.end());
    testing::RunResult r = Run(args);
    EXPECT_EQ(r.status, 0) << r.err;
    constexpr std::string_view kPrefix = "Imported as transcript #";
    // Starts-with check. stoll then reads the digits after the prefix, stops at the first
    // non-digit, and throws if there is none.
    if (r.out.rfind(kPrefix, 0) != 0) return -1;
    return std::stoll(r.out.substr(kPrefix.size()));
  }

  std::size_t LLMRequests() const { return llm_.requests().size(); }
  int Stored() const { return testing::BinaryHistoryCount(dir_); }

  std::vector<std::string> Clipboard() const {
    std::vector<std::string> lines;
    const std::string path = base::filepath::Join(records_, "clipboard.jsonl");
    if (!std::filesystem::exists(path)) return lines;
    const std::string text = testing::ReadAll(path);
    std::size_t start = 0;
    // Each newline ends one record; any text after the last newline is not returned.
    for (std::size_t nl; (nl = text.find('\n', start)) != std::string::npos; start = nl + 1) {
      lines.push_back(text.substr(start, nl - start));
    }
    return lines;
  }

  // One text column of one row of the binary's history ("" when there is none).
  std::string Column(const std::string& sql) const {
    auto db = testing::OpenBinaryHistory(dir_);
    EXPECT_TRUE(db.ok()) << (db.ok() ? "" : db.error().message());
    if (!db.ok()) return "";
    std::string value;
    // A failed query or scan also yields "", so an empty result can't tell a missing row from an
    // empty value.
    if (base::Error err = (*db)->QueryRow(sql).Scan(value)) return "";
    return value;
  }

  // Runs an inline script with one argument, capturing stdout and stderr apart.
  static proc::Completion Python(const std::string& script, const std::string& arg) {
    proc::Invocation inv;
    inv.command = "/usr/bin/python3";
    inv.args = {"-c", script, arg};
    inv.capture = proc::Capture::kSeparate;
    return proc::SystemRunner().Run(inv);
  }

  std::string dir_, records_;
  testing::FakeLLMServer llm_;
};

}  // namespace talvor::cli
