// The model and download-model commands through the real binary, over sparse files of the
// catalog's sizes and a loopback download server.

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "cli/binary_fixture.h"
#include "cli/model_cmds.h"
#include "config/datadir.h"
#include "models/catalog.h"
#include "testing/loopback_server.h"

namespace talvor::cli {
namespace {

namespace fs = std::filesystem;
using base::filepath::Join;
using testing::RunResult;

// Runs the model and download-model commands as child processes. ModelCommandsTest writes a
// configuration naming a models folder, small as the default model and one watch folder overriding
// to tiny, then creates sparse model files of chosen sizes, so list and remove see models as
// installed or not without any download. DownloadModelTest instead works in the default models
// folder and points the downloader at a loopback server through TALVOR_TEST_MODEL_BASE_URL; it
// skips when the binary has no test hooks. The tests check exact output, exit status and which
// files remain.
class ModelCommandsTest : public CLIBinaryTest {
 protected:
  void SetUp() override {
    CLIBinaryTest::SetUp();
    models_ = Join(testing::TempHome(), "models");
    fs::create_directories(models_);
    WriteConfig("models_dir: " + models_ + "\nmodel: small\nwatch_folders:\n"
                "    - name: Inbox\n      path: " + Join(testing::TempHome(), "in") + "\n      enabled: true\n"
                "      model_override: tiny\n");
  }
  // A sparse file of `bytes` bytes.
  void Model(const std::string& id, std::uintmax_t bytes) {
    // Model files are named "ggml-<id>.bin" inside the configured folder.
    const std::string path = Join(models_, "ggml-" + id + ".bin");
    testing::WriteAll(path, "");
    // resize_file extends the empty file to the full size without writing its data.
    fs::resize_file(path, bytes);
  }
  std::string models_;
};

TEST(ModelWatchFolderLabelsTest, NameElseId) {
  config::ModelUsage usage;
  // Each reference is {id, name}: " Inbox " is trimmed, the blank name of the second falls back to
  // its trimmed id, and the third, all blank, gives "".
  usage.watch_folders = {{"inbox", " Inbox "}, {" calls ", "  "}, {"", ""}};
  EXPECT_EQ(modelWatchFolderLabels(usage), (std::vector<std::string>{"Inbox", "calls", ""}));
}

TEST_F(ModelCommandsTest, ListShowsTheCurrentModelAndTheFoldersOnes) {
  RunResult none = Run({"model", "list"});
  EXPECT_EQ(none.status, 0) << none.err;
  EXPECT_EQ(none.out, "No models installed.\n");

  Model("small", 487'621'169);
  Model("tiny", 75'572'095);
  // At 1000 bytes medium counts as not installed and is left out of the list.
  Model("medium", 1000);  // far below the installed size
  RunResult r = Run({"model", "list"});
  EXPECT_EQ(r.status, 0) << r.err;
  // tiny comes before small, following catalog order; small carries the "*" and the current tag,
  // and tiny carries the watch folder that overrides to it.
  EXPECT_EQ(r.out,
            "  tiny (Tiny)\t75572095 bytes\twatch_folders=Inbox\n"
            "* small (Small)\t487621169 bytes\tcurrent\n");

  RunResult extra = Run({"model", "list", "x"});
  EXPECT_EQ(extra.status, 1);
  EXPECT_EQ(extra.err, "error: usage: talvor model list [--config <path>]\n");
  // Unlike history, --help for list exits 1, after printing the list usage.
  RunResult help = Run({"model", "list", "--help"});
  EXPECT_EQ(help.status, 1);
  EXPECT_TRUE(help.err.starts_with("usage: talvor model list [--config <path>]\nerror: ")) << help.err;
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{{"model"}, {"model", "ls"}}) {
    RunResult bad = testing::RunTalvor(args);
    EXPECT_EQ(bad.status, 1);
    EXPECT_EQ(bad.err, args.size() == 1 ? "error: usage: talvor model <list|remove>\n"
                                        : "error: unknown model subcommand \"ls\"\n");
  }
}

TEST_F(ModelCommandsTest, RemoveChecksUsageThenState) {
  Model("small", 487'621'169);
  Model("tiny", 75'572'095);
  Model("medium", 1'533'913'765);
  Model("large-v3", 1000);
  struct Case {
    std::string id, err;
  };
  // The trimmed " SMALL " is refused as the current default, so the usage check ignores case;
  // large-v3 at 1000 bytes is not installed, and huge is not in the catalog.
  for (const Case& c : std::vector<Case>{
           {" SMALL ", "error: This model is the current default transcription model. Switch to another installed "
                       "model before deleting it.\n"},
           {"tiny", "error: This model is used by watch folder Inbox. Update that watch folder before deleting it.\n"},
           {"large-v3", "error: That model is not installed on this machine.\n"},
           {"huge", "error: models: unknown model \"huge\" — valid options: tiny, small, medium, large-v3, "
                    "distil-large-v3.5-q4_0, distil-large-v3.5-q5_0, distil-large-v3.5-q8_0\n"},
       }) {
    RunResult r = Run({"model", "remove", c.id});
    EXPECT_EQ(r.status, 1) << c.id;
    EXPECT_EQ(r.err, c.err) << c.id;
  }
  // Every refused removal leaves its file in place.
  for (const char* kept : {"small", "tiny", "large-v3"}) {
    EXPECT_TRUE(fs::exists(Join(models_, std::string("ggml-") + kept + ".bin"))) << kept;
  }
  RunResult removed = Run({"model", "remove", " Medium "});
  EXPECT_EQ(removed.status, 0) << removed.err;
  // The file removed is ggml-medium.bin, while the message echoes " Medium " trimmed.
  EXPECT_EQ(removed.out, "Model Medium removed.\n") << "the id as given, trimmed";
  EXPECT_FALSE(fs::exists(Join(models_, "ggml-medium.bin")));
  RunResult usage = Run({"model", "remove"});
  EXPECT_EQ(usage.err, "error: usage: talvor model remove <id> [--config <path>]\n");
}

TEST_F(ModelCommandsTest, TwoFoldersNameBoth) {
  WriteConfig("models_dir: " + models_ + "\nmodel: small\nwatch_folders:\n"
              "    - name: Inbox\n      path: " + Join(testing::TempHome(), "a") + "\n      model_override: tiny\n"
              "    - name: Calls\n      path: " + Join(testing::TempHome(), "b") + "\n      model_override: tiny\n");
  Model("tiny", 75'572'095);
  RunResult r = Run({"model", "remove", "tiny"});
  // Two folders give the plural wording, and both names appear in configuration order.
  EXPECT_EQ(r.err, "error: This model is used by watch folders Inbox, Calls. Update those watch folders before "
                   "deleting it.\n");
  EXPECT_EQ(Run({"model", "list"}).out, "  tiny (Tiny)\t75572095 bytes\twatch_folders=Inbox,Calls\n");
}

class DownloadModelTest : public ::testing::Test {
 protected:
  void SetUp() override {
#ifndef TALVOR_TEST_HOOKS
    // The download tests need the binary to honour TALVOR_TEST_MODEL_BASE_URL.
    GTEST_SKIP() << "the binary of this build has no test hooks";
#endif
    ASSERT_TRUE(server_.started());
    // This is the folder the binary uses for download-model, so files written here are what the
    // command sees.
    auto dir = config::DefaultModelsDir();
    ASSERT_TRUE(dir.ok());
    models_ = *dir;
  }
  RunResult Download(std::vector<std::string> words) {
    words.insert(words.begin(), "download-model");
    testing::RunOptions opts;
    // Every run of Download sends the binary to the fixture's fake server under /files.
    opts.env = {{"TALVOR_TEST_MODEL_BASE_URL", server_.URL("/files")}};
    return testing::RunTalvor(words, opts);
  }
  testing::FakeLLMServer server_;
  std::string models_;
};

// The byte at `offset` of the file the download server streams.
char ServedByte(std::int64_t offset) { return static_cast<char>(offset % 251); }

// A complete download of a row without checksum: the server streams the least the downloader
// takes as that model, so the run goes through size verification to the rename.
TEST_F(DownloadModelTest, ARowWithoutChecksumIsSavedUnderItsName) {
  const models::Definition* def = models::Find("distil-large-v3.5-q4_0");
  ASSERT_NE(def, nullptr);
  ASSERT_TRUE(def->checksum_sha256.empty());
  const std::int64_t size = models::MinValidSize(*def);
  // The server streams exactly this many bytes, so the file passes the size check and has no
  // checksum to test.
  ASSERT_EQ(size, 355'200'000);

  testing::LoopbackServer files;
  std::atomic<int> gets{0};
  files.routes().Get("/files/" + def->filename, [&](const httplib::Request&, httplib::Response& res) {
    ++gets;
    // Chunks of at most 64 KiB are generated on demand, so the test never holds the whole model in
    // memory.
    res.set_content_provider(static_cast<std::size_t>(size), "application/octet-stream",
                             [](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                               std::string chunk(std::min<std::size_t>(length, 64 * 1024), '\0');
                               for (std::size_t i = 0; i < chunk.size(); ++i) {
                                 chunk[i] = ServedByte(static_cast<std::int64_t>(offset + i));
                               }
                               return sink.write(chunk.data(), chunk.size());
                             });
  });
  ASSERT_TRUE(files.Start());

  testing::RunOptions opts;
  opts.env = {{"TALVOR_TEST_MODEL_BASE_URL", files.URL("/files")}};
  // The id in mixed case is accepted and resolves to the catalog row.
  RunResult r = testing::RunTalvor({"download-model", "Distil-Large-V3.5-Q4_0"}, opts);
  const std::string dest = Join(models_, def->filename);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_TRUE(r.out.starts_with("Downloading ggml-distil-large-v3.5-q4_0.bin from Hugging Face...\n\r  0."))
      << r.out.substr(0, 200);
  // The progress lines are overwritten with "\r", and the last one shows 355,200,000 bytes as 355
  // MB.
  EXPECT_TRUE(r.out.ends_with("\r  100.0% (355 / 355 MB)\nSaved to " + dest + "\n"))
      << r.out.substr(r.out.size() > 200 ? r.out.size() - 200 : 0);
  // A single GET shows the file was fetched once without a retry.
  EXPECT_EQ(gets, 1);

  ASSERT_TRUE(fs::exists(dest));
  EXPECT_EQ(fs::file_size(dest), static_cast<std::uintmax_t>(size));
  // The download is saved under its final name and no ".tmp" file is left.
  EXPECT_FALSE(fs::exists(dest + ".tmp"));
  std::ifstream in(dest, std::ios::binary);
  // The spot checks cover the first byte, one past the first 32 KiB, the middle and the last byte;
  // offset 32775 must hold 32775 % 251 = 145.
  for (std::int64_t offset : {std::int64_t{0}, std::int64_t{32 * 1024 + 7}, size / 2 + 3, size - 1}) {
    in.seekg(offset);
    char c = 0;
    ASSERT_TRUE(in.get(c)) << offset;
    EXPECT_EQ(c, ServedByte(offset)) << "byte " << offset;
  }
}

// A row without checksum is checked by size.
TEST_F(DownloadModelTest, ARowWithoutChecksumIsCheckedBySize) {
  const std::string dest = Join(models_, "ggml-medium.bin");
  fs::create_directories(models_);
  testing::WriteAll(dest, "");
  // The local file has medium's full catalog size before any download.
  fs::resize_file(dest, 1'533'913'765);

  // The remote size is unknown (no such file there): a complete local file is left alone.
  RunResult complete = Download({" medium ", "ignored"});
  EXPECT_EQ(complete.status, 0) << complete.err;
  EXPECT_EQ(complete.out, "");
  EXPECT_EQ(fs::file_size(dest), 1'533'913'765u);

  // The server's file differs in size: downloaded again, and too small to be the model.
  server_.Route("/files/ggml-medium.bin", {.body = std::string(4096, 'm'), .content_type = "application/octet-stream"});
  RunResult again = Download({"medium"});
  EXPECT_EQ(again.status, 1);
  EXPECT_TRUE(again.out.starts_with("Existing ggml-medium.bin size mismatch (1533913765 != 4096) — re-downloading.\n"
                                    "Downloading ggml-medium.bin from Hugging Face...\n"))
      << again.out.substr(0, 300);
  // The new download is rejected as too small, and no ".tmp" file remains.
  EXPECT_EQ(again.err, "models: downloaded file is too small to be a valid Medium model (4096 bytes)\n");
  EXPECT_FALSE(fs::exists(dest + ".tmp"));
}

TEST_F(DownloadModelTest, AChecksumMismatchLeavesNoFile) {
  // A body that cannot match small's checksum.
  server_.Route("/files/ggml-small.bin", {.body = "not the model", .content_type = "application/octet-stream"});
  RunResult r = Download({});  // "small" by default
  EXPECT_EQ(r.status, 1);
  // The reported checksum is the one computed over the body, followed by the one the catalog
  // expects.
  EXPECT_TRUE(r.err.starts_with("models: checksum mismatch (got ")) << r.err;
  EXPECT_TRUE(r.err.ends_with(", want 1be3a9b2063867b937e64e2ec7483364a79917e157fa98c5d94b5c1fffea987b)\n")) << r.err;
  EXPECT_TRUE(Has(r.out, "\nVerifying checksum... ")) << r.out;
  // A failed checksum leaves neither the final file nor the temporary one.
  EXPECT_FALSE(fs::exists(Join(models_, "ggml-small.bin")));
  EXPECT_FALSE(fs::exists(Join(models_, "ggml-small.bin.tmp")));
  ASSERT_EQ(server_.requests().size(), 1u);
  EXPECT_EQ(server_.requests()[0].path, "/files/ggml-small.bin");
}

TEST_F(DownloadModelTest, FlagsAreModelIdsAndTheBaseMustBeLoopback) {
  // "--config" is taken as a model id, fails as unknown, and no request reaches the server.
  RunResult r = Download({"--config", "x"});
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(r.err.starts_with("models: unknown model \"--config\" — valid options: tiny, small,")) << r.err;
  EXPECT_TRUE(server_.requests().empty());

  testing::RunOptions opts;
  // A base URL outside loopback is refused before any download.
  opts.env = {{"TALVOR_TEST_MODEL_BASE_URL", "http://example.com/files"}};
  RunResult remote = testing::RunTalvor({"download-model", "tiny"}, opts);
  EXPECT_EQ(remote.status, 1);
  EXPECT_TRUE(Has(remote.err, "TALVOR_TEST_MODEL_BASE_URL must be an http address on a loopback host")) << remote.err;
}

}  // namespace
}  // namespace talvor::cli
