// The semantic and migrate commands through the real binary.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include <re2/re2.h>

#include "cli/binary_fixture.h"
#include "cli/semantic_cmds.h"
#include "testing/source_path.h"

namespace talvor::cli {
namespace {

namespace fs = std::filesystem;
using base::filepath::Join;
using testing::RunResult;

// Repeats the command's combined usage so that the whole of stderr can be compared exactly.
constexpr std::string_view kSemanticUsage =
    "usage: talvor semantic status [--config <path>]\n"
    "       talvor semantic rebuild [--limit <n>] [--config <path>]\n"
    "       talvor semantic search <query> [--limit <n>] [--config <path>]\n";

// Returns only lines that end in '\n'. A trailing fragment without one is dropped, and empty text
// gives no lines.
std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t nl; (nl = text.find('\n', start)) != std::string::npos; start = nl + 1) {
    lines.push_back(text.substr(start, nl - start));
  }
  return lines;
}

using SemanticCommandsTest = CLIBinaryTest;
using MigrateCommandsTest = CLIBinaryTest;

// A fresh database reports zero counts along with the local provider, model and dimensions.
// Searching it still exits 0 and prints the rebuild hint.
TEST_F(SemanticCommandsTest, StatusRebuildAndSearch) {
  RunResult empty = Run({"semantic", "status"});
  EXPECT_EQ(empty.status, 0) << empty.err;
  EXPECT_EQ(empty.out,
            "Semantic index: 0/0 indexed, 0 stale, 0 collection profiles (talvor-local/local-hash-v1, 96 dimensions)\n");
  RunResult nothing = Run({"semantic", "search", "cafe"});
  EXPECT_EQ(nothing.status, 0) << nothing.err;
  EXPECT_EQ(nothing.out, "No semantic matches found. Run `talvor semantic rebuild` if the index is empty or stale.\n");

  for (const char* text : {"coffee at the cafe downtown", "the cafe serves coffee and cake", "a cafe near the station",
                           "planning the quarterly budget"}) {
    ASSERT_GT(Import(text), 0);
  }
  // Imported entries count as stale until a rebuild; --limit 0 then indexes all four.
  RunResult stale = Run({"semantic", "status"});
  EXPECT_TRUE(stale.out.starts_with("Semantic index: 0/4 indexed, 4 stale,")) << stale.out;
  RunResult rebuilt = Run({"semantic", "rebuild", "--limit", "0"});
  EXPECT_EQ(rebuilt.status, 0) << rebuilt.err;
  EXPECT_TRUE(rebuilt.out.starts_with("Indexed 4 items and ")) << rebuilt.out;
  EXPECT_TRUE(rebuilt.out.ends_with(" collection profiles. Status: 4/4 indexed, 0 stale.\n")) << rebuilt.out;

  // The two words form one query, and --limit 2 caps the hits. Each line must match the id,
  // three-decimal score, bracketed reason and cafe-text format, so the budget entry must not rank
  // in the top two.
  RunResult found = Run({"semantic", "search", "cafe", "coffee", "--limit", "2"});
  EXPECT_EQ(found.status, 0) << found.err;
  const std::vector<std::string> lines = SplitLines(found.out);
  ASSERT_EQ(lines.size(), 2u) << found.out;
  const RE2 line(R"(#[1-4] [0-9]+\.[0-9]{3} \[[^\]]*\] .*[Cc]afe.*)");
  ASSERT_TRUE(line.ok()) << line.error();
  for (const std::string& l : lines) EXPECT_TRUE(RE2::FullMatch(l, line)) << l;
}

TEST_F(SemanticCommandsTest, UsageAndFlagErrors) {
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{{"semantic"}, {"semantic", "stats"}}) {
    RunResult r = testing::RunTalvor(args);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, kSemanticUsage);
  }
  // A stray positional prints the action's usage and then its flag listing. The listing starts
  // with --config and includes the --limit help.
  RunResult extra = Run({"semantic", "rebuild", "extra"});
  EXPECT_EQ(extra.status, 1);
  EXPECT_TRUE(extra.err.starts_with("usage: talvor semantic rebuild [--limit <n>] [--config <path>]\n  --config")) << extra.err;
  EXPECT_TRUE(Has(extra.err, "maximum number of newest history items to index; 0 indexes all items")) << extra.err;
  RunResult no_query = Run({"semantic", "search"});
  EXPECT_EQ(no_query.status, 1);
  EXPECT_TRUE(no_query.err.starts_with("usage: talvor semantic search <query> [--limit <n>] [--config <path>]\n"));
  // --limit exists only for rebuild and search, so here it is an unknown flag and exits 2.
  RunResult bad = Run({"semantic", "status", "--limit", "3"});
  EXPECT_EQ(bad.status, 2);
  EXPECT_TRUE(bad.err.ends_with("unknown flag: --limit\n")) << bad.err;
  RunResult help = Run({"semantic", "search", "--help"});
  EXPECT_EQ(help.status, 0);

  // Overwriting history.db with 4096 bytes that are not a database makes the open fail with the
  // action-prefixed message.
  testing::WriteAll(Join(dir_, "history.db"), std::string(4096, 'x'));
  RunResult broken = Run({"semantic", "status"});
  EXPECT_EQ(broken.status, 1);
  EXPECT_TRUE(broken.err.starts_with("semantic status: open failed: ")) << broken.err;
}

TEST_F(MigrateCommandsTest, StatusAndUp) {
  std::vector<std::string> files;
  // The expected migrations come from the .sql files in the source tree, sorted by name. The loop
  // below assumes the sorted files are numbered 1, 2, 3 and so on in that order.
  for (const auto& e : fs::directory_iterator(Join(testing::SourceDirOf(__FILE__), "../history/migrations"))) {
    if (e.path().extension() == ".sql") files.push_back(e.path().filename().string());
  }
  std::sort(files.begin(), files.end());
  ASSERT_FALSE(files.empty());

  // After the import, status shows every migration applied and none pending, and up finds nothing
  // to do.
  ASSERT_EQ(Import("make the database"), 1);
  RunResult status = Run({"migrate", "status"});
  EXPECT_EQ(status.status, 0) << status.err;
  const std::vector<std::string> lines = SplitLines(status.out);
  ASSERT_EQ(lines.size(), files.size() + 1) << status.out;
  EXPECT_EQ(lines[0], fmt::format("current={} target={} pending=false", files.size(), files.size()));
  for (std::size_t i = 0; i < files.size(); ++i) {
    // Each migration line is the six-digit version, "applied", the file name escaped for the
    // regex, and a UTC timestamp.
    const RE2 want(fmt::format("{:06d} applied {} [0-9]{{4}}-[0-9]{{2}}-[0-9]{{2}}T[0-9]{{2}}:[0-9]{{2}}:[0-9]{{2}}Z",
                               i + 1, RE2::QuoteMeta(files[i])));
    ASSERT_TRUE(want.ok()) << want.error();
    EXPECT_TRUE(RE2::FullMatch(lines[i + 1], want)) << lines[i + 1];
  }
  RunResult up = Run({"migrate", "up"});
  EXPECT_EQ(up.status, 0) << up.err;
  EXPECT_EQ(up.out, "No pending migrations.\n");

  // status takes no positional arguments.
  RunResult extra = Run({"migrate", "status", "now"});
  EXPECT_EQ(extra.status, 1);
  EXPECT_EQ(extra.err, "usage: talvor migrate status [--config <path>]\n");
  // A corrupted database makes up fail with its own prefix and exit 1.
  testing::WriteAll(Join(dir_, "history.db"), std::string(4096, 'x'));
  RunResult broken = Run({"migrate", "up"});
  EXPECT_EQ(broken.status, 1);
  EXPECT_TRUE(broken.err.starts_with("migrate up failed: ")) << broken.err;
}

TEST_F(MigrateCommandsTest, CreateAndTheActionWords) {
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string err;  // a prefix
  };
  // Every case runs from a directory outside any source tree, so even a valid name ends in
  // "migrate create failed".
  const std::string outside = Join(testing::TempHome(), "elsewhere");
  fs::create_directories(outside);
  // Passing --config after the name exits 2, since create registers no flags.
  for (const Case& c : std::vector<Case>{
           {{"migrate"}, 1, "usage: talvor migrate <status|up|create>\n"},
           {{"migrate", "down"}, 1, "unknown migrate subcommand \"down\"\n"},
           {{"migrate", "create", "  "}, 1, "usage: talvor migrate create <name>\n"},
           {{"migrate", "create"}, 1, "usage: talvor migrate create <name>\n"},
           {{"migrate", "create", "add things", "--config", "x"}, 2, "Usage of migrate create:\n"},
           {{"migrate", "create", "add things"}, 1, "migrate create failed: "},
       }) {
    testing::RunOptions opts;
    opts.cwd = outside;
    RunResult r = testing::RunTalvor(c.args, opts);
    EXPECT_EQ(r.status, c.status) << c.args.back();
    EXPECT_TRUE(r.err.starts_with(c.err)) << r.err;
  }

  // Inside a source tree the next numbered file is made.
  const std::string tree = Join(testing::TempHome(), "tree");
  // With file 000007 present, create trims " Add Things ", lowercases it and joins the words with
  // an underscore. It numbers the new file 8 and prints its path relative to the working
  // directory.
  fs::create_directories(Join(tree, "src/history/migrations"));
  testing::WriteAll(Join(tree, "src/history/migrations/000007_old.sql"), "-- +migrate Up\n");
  testing::RunOptions opts;
  opts.cwd = tree;
  RunResult made = testing::RunTalvor({"migrate", "create", " Add Things "}, opts);
  EXPECT_EQ(made.status, 0) << made.err;
  ASSERT_TRUE(made.out.ends_with("\n"));
  const std::string path = made.out.substr(0, made.out.size() - 1);
  EXPECT_EQ(path, "src/history/migrations/00008_add_things.sql");
  // The printed path must name a file that now exists inside the tree.
  EXPECT_TRUE(fs::exists(Join(tree, path))) << path;
}

}  // namespace
}  // namespace talvor::cli
