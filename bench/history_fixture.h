#pragma once

// A large encrypted history for benchmarks: a temporary HOME (so no real credential store or
// data directory is touched), an open Log, and entries written in one transaction.

#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "history/log.h"

namespace talvor::benchfix {

struct HistoryFixture {
  std::string home;      // the temporary HOME, removed with the fixture
  std::string data_dir;  // where history.db lives
  std::string db_path;
  std::string key_hex;  // the database's raw key, for a second connection
  std::unique_ptr<history::Log> log;

  HistoryFixture() = default;
  HistoryFixture(const HistoryFixture&) = delete;
  HistoryFixture& operator=(const HistoryFixture&) = delete;
  ~HistoryFixture();
};

struct FixtureOptions {
  int entries = 100000;
  int words_per_text = 30;
  unsigned seed = 20260301;
};

// The words the texts are drawn from, uniformly, in a fixed order.
const std::vector<std::string>& FixtureWords();

// One text of `words` words drawn with `rng`.
std::string FixtureText(std::mt19937& rng, int words);

// Points HOME and XDG_DATA_HOME at a new temporary directory, opens the history there and
// writes the entries: one a minute going back from 2026-03-01, four modes, the four sources,
// shared snapshots. Aborts the process with a message on any failure.
std::unique_ptr<HistoryFixture> BuildHistoryFixture(const FixtureOptions& options = {});

}  // namespace talvor::benchfix
