/*
 * Route test fixture with a real history log opened in the manager's directory before each test
 * and closed after it. Seed stores entries at fixed offsets from a constant start so their
 * timestamps are predictable, and IDsOf reads ids from either plain or nested list items.
 */
#pragma once

// Route tests over a real history database in the test's data directory.

#include <memory>
#include <string>
#include <vector>

#include "base/strings.h"
#include "history/key_store.h"
#include "history/log.h"
#include "ui/routes_fixture.h"

namespace talvor::ui::routetest {

class HistoryRoutesFixture : public RoutesTest {
 protected:
  void SetUp() override {
    RoutesTest::SetUp();
    (void)history::HistoryCredentialStore()->Delete(history::kHistoryKeyAccount);
    auto log = history::Open(manager_->Dir());
    ASSERT_TRUE(log.ok()) << log.error().message();
    log_ = std::move(log).value();
  }
  void TearDown() override {
    // The base teardown runs first, and the log is closed afterward if SetUp got as far as opening
    // it.
    RoutesTest::TearDown();
    if (log_) (void)log_->Close();
  }
  void StartWithHistory() {
    Start(log_.get());
    server_->SetHistoryChangedFunc([this] { ++history_changes_; });
  }

  // Stores an entry `minutes` after a fixed start; the id it got.
  std::int64_t Seed(const std::string& text, int minutes, const std::string& source = "voice",
                    const std::string& mode = "Default") {
    history::Entry e;
    // Seconds are 1,750,000,000 plus minutes times 60, so minutes 2 gives 1,750,000,120 in UTC.
    e.timestamp = base::Unix(1'750'000'000 + minutes * 60, 0).UTC();
    // The id is the lowercased mode name, so "Default" gets the id "default".
    e.mode_id = base::ToLower(mode);
    e.mode_name = mode;
    e.source = source;
    e.raw_text = text;
    e.replacement_text = text;
    e.processed_text = text;
    e.duration_ms = 1000;
    auto id = log_->AddEntry(e, 0);
    EXPECT_TRUE(id.ok()) << id.error().message();
    // A failed add is already flagged by the expectation above, and then 0 is returned.
    return id.ok() ? *id : 0;
  }
  std::vector<std::int64_t> IDsOf(const base::json::Value& list) {
    std::vector<std::int64_t> out;
    for (const auto& item : list) {
      // Related-query items nest the entry under "entry", while plain list items carry the id at
      // the top.
      out.push_back(item.contains("entry") ? item["entry"]["id"].get<std::int64_t>()
                                           : item["id"].get<std::int64_t>());
    }
    return out;
  }

  std::unique_ptr<history::Log> log_;
  std::atomic<int> history_changes_{0};
};

}  // namespace talvor::ui::routetest
