// The manager with the real batch service, history, watcher and timers: a file copied into a
// watched folder in small writes is transcribed once.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "filebatch/service_test_fixture.h"
#include "testing/files.h"
#include "testing/wav.h"
#include "watchfolders/manager.h"

namespace talvor::watchfolders {
namespace {

namespace fs = std::filesystem;

// Uses the batch service fixture unchanged; its data directory, config, history and queued answers
// feed the manager.
class EndToEndTest : public filebatch::ServiceFixture {};

TEST_F(EndToEndTest, AFileCopiedInChunksGivesOneEntryAndOneSetOfExports) {
  const std::string watched = data_ + "/watched";
  const std::string out = data_ + "/out";
  fs::create_directories(watched);
  // The answer the fixture will return; its processed form asserted below is "Hello from the
  // folder.".
  Answer("hello from the folder");
  auto& service = MakeService();
  auto mgr = Manager::New(cfg_.get(), LogHistory(*hist_), &service);
  // Start and UpdateFolders return an error, so false means success.
  ASSERT_FALSE(mgr->Start());
  config::WatchFolder f;
  f.id = "inbox";
  f.name = "Inbox";
  f.path = watched;
  f.enabled = true;
  f.output_dir = out;
  f.export_formats = {"srt"};
  f.llm_cleanup = false;
  ASSERT_FALSE(mgr->UpdateFolders({f}));
  // Lets the manager finish its pending work before the file is written.
  mgr->Wait();

  // One second of 16 kHz mono samples, a repeating ramp from 0 to 63, wrapped as a 16-bit WAV.
  std::vector<int16_t> samples(16000);
  for (size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<int16_t>(i % 64);
  const std::string wav = talvor::testing::Wav16(samples, 16000, 1);
  const std::string target = watched + "/talk.wav";
  {
    std::ofstream file(target, std::ios::binary);
    // Written in 4096-byte chunks with a flush after each, so the watcher sees the file grow over
    // several writes and must still transcribe it only once.
    for (size_t at = 0; at < wav.size(); at += 4096) {
      file.write(wav.data() + at, static_cast<std::streamsize>(std::min<size_t>(4096, wav.size() - at)));
      file.flush();
    }
  }

  const auto start = std::chrono::steady_clock::now();
  std::vector<history::Entry> entries;
  // Polls history every 50 ms for up to 10 s until an entry for the folder appears.
  while (std::chrono::steady_clock::now() - start < std::chrono::seconds(10)) {
    auto got = hist_->ByWatchFolderID("inbox");
    ASSERT_TRUE(got.ok()) << got.error().message();
    if (!got.value().empty()) {
      entries = got.value();
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ASSERT_EQ(entries.size(), 1u) << "no entry within 10 s";
  // The count is checked again after the manager goes idle, so a second transcription of the same
  // file would fail the test.
  mgr->Wait();
  EXPECT_FALSE(mgr->Close());

  auto all = hist_->ByWatchFolderID("inbox");
  ASSERT_TRUE(all.ok());
  ASSERT_EQ(all.value().size(), 1u);
  const history::Entry& e = all.value()[0];
  EXPECT_EQ(e.ingestion.ingestion_kind, "watched_folder_event");
  EXPECT_EQ(e.ingestion.source_media_path, target);
  EXPECT_EQ(e.processed_text, "Hello from the folder.");
  // One export file, matching the single srt format.
  EXPECT_EQ(talvor::testing::ListDir(out).size(), 1u);
  EXPECT_EQ(notifications(), std::vector<std::string>{});  // the service leaves folder batches to the manager
}

TEST_F(EndToEndTest, AModelRerunOfAFolderWithADeletedSourceFailsThatFileAlone) {
  const std::string a = Wav("a.wav");
  const std::string b = Wav("b.wav");
  // Three answers: two for the first scan of both files and one for the rerun of the file that
  // remains.
  Answer("first file");
  Answer("second file");
  Answer("first file again");
  auto& service = MakeService();
  auto mgr = Manager::New(cfg_.get(), LogHistory(*hist_), &service);
  config::WatchFolder f;
  f.id = "inbox";
  f.name = "Inbox";
  f.path = data_ + "/media";
  f.enabled = true;
  f.output_dir = data_ + "/out";
  f.export_formats = {"srt"};
  f.llm_cleanup = false;
  mgr->SetFolders({f});
  // Scan and Wait first so both files have history entries before b is deleted.
  mgr->ScanFolder("inbox");
  mgr->Wait();
  auto scanned = hist_->ByWatchFolderID("inbox");
  ASSERT_TRUE(scanned.ok());
  ASSERT_EQ(scanned.value().size(), 2u);

  fs::remove(b);
  const processing::ReprocessSelectors sel{"original", "", "original", "off"};
  // Reruns the folder with another model; the deleted file fails on its own while the other still
  // succeeds.
  ReplayResult r = mgr->ReplayFolder("inbox", "retranscribe", sel, "small", nullptr);
  mgr->Wait();
  EXPECT_FALSE(mgr->Close());
  ASSERT_FALSE(r.err) << r.err.message();
  EXPECT_EQ(r.status.Succeeded, 1);
  EXPECT_EQ(r.status.Failed, 1);
  for (const auto& file : r.status.Files) {
    if (file->Path == b) {
      EXPECT_FALSE(file->Error.empty());
    } else {
      EXPECT_EQ(file->Path, a);
      EXPECT_TRUE(file->Error.empty()) << file->Error;
    }
  }
  auto all = hist_->ByWatchFolderID("inbox");
  ASSERT_TRUE(all.ok());
  ASSERT_EQ(all.value().size(), 3u);
  // The rerun entry is expected first and is marked as a model replay of a.
  const history::Entry& rerun = all.value()[0];
  EXPECT_EQ(rerun.ingestion.ingestion_kind, "watched_folder_model_replay");
  EXPECT_EQ(rerun.ingestion.source_media_path, a);
  EXPECT_EQ(rerun.processed_text, "First file again.");
}

}  // namespace
}  // namespace talvor::watchfolders
