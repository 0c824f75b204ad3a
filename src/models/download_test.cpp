/*
 * Runs DownloadDefinitionWithProgress against a loopback HTTP server whose routes serve a fixed
 * body in several ways: whole, redirected, held after the first buffer, cut short, or without a
 * length. The tests check the console text, listener fractions, file modes, request counts and
 * what is left on disk. Tests that need a transfer to stay under way use the gated route and open
 * the Gate when their checks are done; TearDown opens it too, so a failing test never leaves the
 * provider blocked. Gate, WaitFor and Fractions let test threads and transfer threads meet with
 * bounded waits.
 */
#include "models/download.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "base/hash.h"
#include "models/copy.h"
#include "models/partial_file.h"
#include "models/state.h"
#include "testing/files.h"
#include "testing/loopback_server.h"
#include "testing/memory_stream.h"
#include "testing/temp_home.h"

namespace talvor::models {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using talvor::testing::ListDir;
using talvor::testing::MemoryStream;
using talvor::testing::ModeOf;
using talvor::testing::ReadAll;

// Three reads of the copy buffer: 49.2%, 98.5% and 100.0%.
constexpr std::size_t kBodySize = 2 * kCopyBufferSize + 1000;
// The body is 66,536 bytes: 32,768 / 66,536 is 49.248% and 65,536 / 66,536 is 98.497%, printed
// 49.2% and 98.5%. No count reaches half a megabyte, so every size shows 0 MB.
constexpr const char* kProgress = "\r  49.2% (0 / 0 MB)\r  98.5% (0 / 0 MB)\r  100.0% (0 / 0 MB)";
// Printed by the transfer's own caller before the request, never by a joiner.
constexpr const char* kDownloading = "Downloading ggml-medium.bin from Hugging Face...\n";

// Opens once; waits are bounded so that a broken test fails instead of hanging.
class Gate {
 public:
  // The flag is set under the mutex and the waiters are woken after it is released; a Wait that
  // comes later returns at once.
  void Open() {
    {
      std::lock_guard lock(mu_);
      open_ = true;
    }
    cv_.notify_all();
  }
  // True when the gate opened within `bound`; the gated route ignores the answer and sends the
  // rest either way.
  bool Wait(std::chrono::milliseconds bound = 10s) {
    std::unique_lock lock(mu_);
    return cv_.wait_for(lock, bound, [&] { return open_; });
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  bool open_ = false;
};

bool WaitFor(const std::function<bool()>& cond, std::chrono::milliseconds bound = 10s) {
  const auto deadline = std::chrono::steady_clock::now() + bound;
  // The condition is checked before the deadline and polled every 5 ms, so one already true
  // returns without sleeping.
  while (!cond()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(5ms);
  }
  return true;
}

// Progress fractions as a listener saw them, from any thread.
class Fractions {
 public:
  ProgressFunc Listener() {
    // Captures this, so the Fractions must outlive every transfer using the listener; each test
    // joins its threads first.
    return [this](double f) {
      std::lock_guard lock(mu_);
      seen_.push_back(f);
    };
  }
  std::vector<double> seen() const {
    std::lock_guard lock(mu_);
    return seen_;
  }

 private:
  mutable std::mutex mu_;
  std::vector<double> seen_;
};

// The search resumes after the inserted text, so a replacement containing `from` is not replaced
// again; the tests turn "{dest}" into the model's path.
std::string Replace(std::string text, const std::string& from, const std::string& to) {
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at)) {
    text.replace(at, from.size(), to);
    at += to.size();
  }
  return text;
}

class ModelDownload : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fixed umask keeps the expected modes true; the old one is put back in TearDown.
    old_umask_ = ::umask(022);
    dir_ = talvor::testing::TempHome() + "/Models";  // made by the download
    dest_ = dir_ + "/ggml-medium.bin";
    // A varying byte pattern rather than one repeated byte, so a misplaced chunk changes the
    // digest and the comparison.
    for (std::size_t i = 0; i < kBodySize; ++i) body_.push_back(static_cast<char>(i * 131 % 251));

    httplib::Server& routes = server_.routes();
    routes.Get("/model.bin", [this](const httplib::Request& req, httplib::Response& res) {
      Count(req);
      res.set_content(body_, "application/octet-stream");
    });
    routes.Get("/moved", [this](const httplib::Request& req, httplib::Response& res) {
      Count(req);
      res.set_redirect("/model.bin");
    });
    // The first chunk, then the rest once the gate opens.
    routes.Get("/gated.bin", [this](const httplib::Request& req, httplib::Response& res) {
      Count(req);
      res.set_content_provider(body_.size(), "application/octet-stream",
                               [this](size_t offset, size_t length, httplib::DataSink& sink) {
                                 // The server first asks for offset 0: one copy buffer is sent,
                                 // then the provider blocks on the gate. Returning true makes the
                                 // server ask again from 32,768 for the rest.
                                 if (offset == 0) {
                                   if (!sink.write(body_.data(), kCopyBufferSize)) return false;
                                   gate_.Wait();
                                   return true;
                                 }
                                 return sink.write(body_.data() + offset, length);
                               });
    });
    // Announces the whole body, sends 40,000 bytes and hangs up.
    routes.Get("/short.bin", [this](const httplib::Request& req, httplib::Response& res) {
      Count(req);
      res.set_content_provider(body_.size(), "application/octet-stream",
                               [this](size_t, size_t, httplib::DataSink& sink) {
                                 // The write's result is ignored and false ends the response, so
                                 // the client gets 40,000 of the announced 66,536 bytes.
                                 sink.write(body_.data(), 40'000);
                                 return false;
                               });
    });
    // No Content-Length: chunked, or ended by closing the connection (the server would keep
    // it open after done(); failing the provider closes it at once).
    auto unsized = [this](bool chunked) {
      // Sends 10,000-byte pieces from the requested offset: the 66,536 bytes go out in six full
      // pieces and one of 6,536.
      return [this, chunked](size_t offset, httplib::DataSink& sink) {
        if (offset >= body_.size()) {
          if (!chunked) return false;
          sink.done();
          return true;
        }
        return sink.write(body_.data() + offset, std::min<size_t>(10'000, body_.size() - offset));
      };
    };
    routes.Get("/chunked.bin",
               [this, unsized](const httplib::Request& req, httplib::Response& res) {
                 Count(req);
                 res.set_chunked_content_provider("application/octet-stream", unsized(true));
               });
    routes.Get("/unsized.bin",
               [this, unsized](const httplib::Request& req, httplib::Response& res) {
                 Count(req);
                 // Tells the client that the body ends when the connection closes.
                 res.set_header("Connection", "close");
                 res.set_content_provider("application/octet-stream", unsized(false));
               });
    ASSERT_TRUE(server_.Start());
  }

  void TearDown() override {
    // Opened before Stop, so a provider still blocked in Wait returns and the server's threads can
    // end.
    gate_.Open();
    server_.Stop();
    ::umask(old_umask_);
  }

  // The size check on an existing file, for rows without a digest, shows up as one HEAD;
  // ExistingFile counts both kinds.
  void Count(const httplib::Request& req) { (req.method == "HEAD" ? heads_ : gets_)++; }

  // The "medium" row served from here: verified by size, and any non-empty file passes.
  Definition SizedRow(const char* path) const {
    Definition def = *Lookup("medium");
    def.download_url = server_.URL(path);
    def.approx_bytes = 0;
    return def;
  }
  // The same row with the served body's digest.
  Definition CheckedRow(const char* path) const {
    Definition def = SizedRow(path);
    def.checksum_sha256 = base::Sha256Hex(body_);
    return def;
  }

  base::Error Run(const Definition& def, ProgressFunc listener, MemoryStream* console,
                  std::chrono::milliseconds timeout = kDownloadTimeout) {
    DownloadOptions options;
    // A null stream reaches the options as a null console, which prints nothing.
    options.console = console != nullptr ? console->file() : nullptr;
    options.timeout = timeout;
    return DownloadDefinitionWithProgress(def, dir_, std::move(listener), options);
  }

  mode_t old_umask_ = 0;
  std::string dir_;
  std::string dest_;
  std::string body_;
  Gate gate_;
  std::atomic<int> gets_{0};
  std::atomic<int> heads_{0};
  talvor::testing::LoopbackServer server_;
};

TEST_F(ModelDownload, LandsWithItsModeAndExactConsoleLines) {
  struct Case {
    const char* name;
    Definition row;
    mode_t umask;
    std::string console;  // {dest} stands for the model's path
    mode_t file_mode, dir_mode;
  } cases[] = {
      {"digest", CheckedRow("/model.bin"), 022,
       kDownloading + std::string(kProgress) + "\nVerifying checksum... ok.\nSaved to {dest}\n",
       0644, 0755},
      {"size", SizedRow("/model.bin"), 022,
       kDownloading + std::string(kProgress) + "\nSaved to {dest}\n", 0644, 0755},
      {"redirected", SizedRow("/moved"), 077,
       kDownloading + std::string(kProgress) + "\nSaved to {dest}\n", 0600, 0700},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts without the models directory, so the download makes it with the mode under
    // test.
    fs::remove_all(dir_);
    ::umask(c.umask);
    MemoryStream console;
    Fractions fractions;
    gets_ = 0;
    ASSERT_TRUE(Run(c.row, fractions.Listener(), &console).ok());
    EXPECT_EQ(console.text(), Replace(c.console, "{dest}", dest_));
    EXPECT_EQ(ReadAll(dest_), body_);
    EXPECT_EQ(ModeOf(dest_), c.file_mode);
    EXPECT_EQ(ModeOf(dir_), c.dir_mode);
    EXPECT_EQ(ListDir(dir_), std::vector<std::string>{"ggml-medium.bin"});
    // No 0 comes first: there was no file to verify, and the transfer reports after each chunk.
    EXPECT_EQ(fractions.seen(), (std::vector<double>{32768.0 / kBodySize, 65536.0 / kBodySize, 1}));
    // The redirected case makes two GETs, /moved and then /model.bin.
    EXPECT_EQ(gets_, 1 + (c.row.download_url.ends_with("/moved") ? 1 : 0));
  }
}

TEST_F(ModelDownload, OlderFileStaysUntilTheNewOneIsVerified) {
  fs::create_directories(dir_);
  talvor::testing::WriteAll(dest_, "an older model");
  MemoryStream console;
  base::Error result;
  // The transfer runs on its own thread with no listener and stops after the first buffer until
  // the gate opens.
  std::thread transfer([&] { result = Run(CheckedRow("/gated.bin"), nullptr, &console); });

  // Half-way: the new bytes grow beside the old file, under the lock, and the state shows it.
  const std::string tmp = PartialPath(dest_);
  // The registry shows progress only after the first chunk was written and reported.
  const bool halfway = WaitFor([&] { return InflightDownloadProgress(dest_) > 0; });
  EXPECT_TRUE(halfway);
  EXPECT_EQ(ReadAll(dest_), "an older model");
  EXPECT_EQ(fs::file_size(tmp), kCopyBufferSize);
  EXPECT_TRUE(PartialFileLocked(tmp));
  base::Result<LocalModelState> st = LocalState(dir_, "Medium");
  ASSERT_TRUE(st.ok());
  EXPECT_TRUE(st->downloading);
  EXPECT_DOUBLE_EQ(st->progress, 32768.0 / kBodySize);
  // Deleting is refused while the transfer is live.
  EXPECT_TRUE(base::Is(Delete("medium", dir_), kErrDownloadInProgress));

  gate_.Open();
  transfer.join();
  ASSERT_TRUE(result.ok()) << result.message();
  EXPECT_EQ(ReadAll(dest_), body_);
  EXPECT_FALSE(fs::exists(tmp));
  // -1 once no transfer for the path is registered.
  EXPECT_EQ(InflightDownloadProgress(dest_), -1);
  EXPECT_FALSE(LocalState(dir_, "medium")->downloading);
  // The older file is hashed first and fails, so its mismatch line comes before the download's
  // lines.
  EXPECT_EQ(console.text(),
            "Verifying existing ggml-medium.bin... checksum mismatch — re-downloading.\n" +
                std::string(kDownloading) + kProgress + "\nVerifying checksum... ok.\nSaved to " +
                dest_ + "\n");
}

TEST_F(ModelDownload, ConcurrentCallersShareOneTransfer) {
  const Definition row = CheckedRow("/gated.bin");
  MemoryStream first_console, second_console;
  Fractions first, second;
  base::Error first_result, second_result;

  std::thread owner([&] { first_result = Run(row, first.Listener(), &first_console); });
  // Waits until the owner has reported its first chunk, so it holds the ticket and is blocked at
  // the gate.
  ASSERT_TRUE(WaitFor([&] { return !first.seen().empty(); }));
  // The joiner hears the current fraction at once, then the rest of the transfer.
  std::thread joiner([&] { second_result = Run(row, second.Listener(), &second_console); });
  // The joiner's first fraction must arrive while the gate is still shut, which shows it joined
  // rather than started anew.
  const bool joined = WaitFor([&] { return !second.seen().empty(); });
  gate_.Open();
  owner.join();
  joiner.join();
  ASSERT_TRUE(joined);

  EXPECT_TRUE(first_result.ok()) << first_result.message();
  EXPECT_TRUE(second_result.ok()) << second_result.message();
  EXPECT_EQ(gets_, 1);
  const std::vector<double> all{32768.0 / kBodySize, 65536.0 / kBodySize, 1};
  EXPECT_EQ(first.seen(), all);
  // Both vectors match: the joiner's first value is the owner's first chunk, not a 0 of its own.
  EXPECT_EQ(second.seen(), all);
  EXPECT_EQ(first_console.text(), kDownloading + std::string(kProgress) +
                                      "\nVerifying checksum... ok.\nSaved to " + dest_ + "\n");
  EXPECT_EQ(second_console.text(), "");  // only the transfer's own caller prints
  EXPECT_EQ(ReadAll(dest_), body_);
}

TEST_F(ModelDownload, TwoDirectoriesAreTwoTransfers) {
  const Definition row = CheckedRow("/gated.bin");
  const std::string other_dir = dir_ + "-other";
  Fractions first, second;
  base::Error first_result, second_result;
  // The same row goes into two directories; the destinations differ, so each call gets its own
  // ticket and its own GET.
  std::thread a([&] { first_result = Run(row, first.Listener(), nullptr); });
  std::thread b([&] {
    // The designated initialiser leaves the default timeout and CA file in place.
    second_result = DownloadDefinitionWithProgress(row, other_dir, second.Listener(),
                                                   DownloadOptions{.console = nullptr});
  });
  // Both are under way at once: neither waits for the other.
  const bool both = WaitFor([&] { return !first.seen().empty() && !second.seen().empty(); });
  gate_.Open();
  a.join();
  b.join();
  ASSERT_TRUE(both);
  EXPECT_TRUE(first_result.ok()) << first_result.message();
  EXPECT_TRUE(second_result.ok()) << second_result.message();
  EXPECT_EQ(gets_, 2);
  EXPECT_EQ(ReadAll(dest_), body_);
  EXPECT_EQ(ReadAll(other_dir + "/ggml-medium.bin"), body_);
}

TEST_F(ModelDownload, JoinersGetTheFirstCallersFailure) {
  Definition row = CheckedRow("/gated.bin");
  row.checksum_sha256 = std::string(64, '0');
  base::Error first_result, second_result;
  Fractions first, second;
  std::thread owner([&] { first_result = Run(row, first.Listener(), nullptr); });
  ASSERT_TRUE(WaitFor([&] { return !first.seen().empty(); }));
  std::thread joiner([&] { second_result = Run(row, second.Listener(), nullptr); });
  const bool joined = WaitFor([&] { return !second.seen().empty(); });
  gate_.Open();
  owner.join();
  joiner.join();
  ASSERT_TRUE(joined);
  EXPECT_FALSE(first_result.ok());
  // The joiner's message equals the owner's, and a single GET shows it was handed the failure
  // rather than retrying.
  EXPECT_EQ(second_result.message(), first_result.message());
  EXPECT_EQ(gets_, 1);
}

// An address where nothing listens.
std::string ClosedURL() {
  // Binding to port 0 makes the system pick a free loopback port; once the socket is closed,
  // nothing listens there.
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  socklen_t len = sizeof addr;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  ::close(fd);
  return "http://127.0.0.1:" + std::to_string(ntohs(addr.sin_port)) + "/model.bin";
}

TEST_F(ModelDownload, FailuresLeaveNoFile) {
  Definition too_small = SizedRow("/model.bin");
  too_small.approx_bytes = 2'000'000;  // needs 1,600,000 bytes
  Definition wrong_digest = CheckedRow("/model.bin");
  wrong_digest.checksum_sha256 = std::string(64, 'a');
  Definition unreachable = SizedRow("/model.bin");
  unreachable.download_url = ClosedURL();
  Definition no_url = SizedRow("/model.bin");
  // The unclosed IPv6 bracket makes the address unparsable, so the request is never built.
  no_url.download_url = "http://[::1/model.bin";

  struct Case {
    const char* name;
    Definition row;
    std::string error;  // exact, or a prefix when `prefix`
    bool prefix = false;
    std::optional<std::string> older;  // a model file already in place
    // Only the deadline case shortens it, to 300 ms, which the gated route outlasts while blocked
    // after its first buffer.
    std::chrono::milliseconds timeout = kDownloadTimeout;
  } cases[] = {
      {"404", SizedRow("/missing.bin"), "models: server returned 404", false, std::nullopt},
      {"short body", SizedRow("/short.bin"),
       "models: incomplete download (got 40000 bytes, want 66536)", false, "older"},
      {"short body with a digest", CheckedRow("/short.bin"),
       "models: checksum mismatch (got " + base::Sha256Hex(body_.substr(0, 40'000)) + ", want " +
           base::Sha256Hex(body_) + ")",
       false, "older"},
      {"digest mismatch", wrong_digest,
       "models: checksum mismatch (got " + base::Sha256Hex(body_) + ", want " +
           std::string(64, 'a') + ")",
       false, std::nullopt},
      {"too small", too_small,
       "models: downloaded file is too small to be a valid Medium model (66536 bytes)", false,
       std::nullopt},
      {"unreachable", unreachable,
       "models: download: Get \"" + unreachable.download_url + "\": ", true, std::nullopt},
      {"no URL", no_url, "models: build request: parse \"http://[::1/model.bin\": ", true,
       std::nullopt},
      // The deadline covers the body too.
      {"deadline", SizedRow("/gated.bin"),
       "models: write: Get \"" + server_.URL("/gated.bin") + "\": ", true, std::nullopt, 300ms},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(dir_);
    // An older model is put in place only for the short-body cases, which must leave it untouched
    // after the failed replacement.
    if (c.older) {
      fs::create_directories(dir_);
      talvor::testing::WriteAll(dest_, *c.older);
    }
    Fractions fractions;
    const base::Error err = Run(c.row, fractions.Listener(), nullptr, c.timeout);
    ASSERT_FALSE(err.ok());
    // Prefix cases end in a reason from below the request, which must not be empty.
    if (c.prefix) {
      EXPECT_TRUE(err.message().starts_with(c.error)) << err.message();
      EXPECT_GT(err.message().size(), c.error.size());
    } else {
      EXPECT_EQ(err.message(), c.error);
    }
    // Every failure leaves no partial file and, with no older model, no model either; the registry
    // drops the path too.
    EXPECT_FALSE(fs::exists(PartialPath(dest_)));
    if (c.older) {
      EXPECT_EQ(ReadAll(dest_), *c.older);
    } else {
      EXPECT_FALSE(fs::exists(dest_));
    }
    EXPECT_EQ(InflightDownloadProgress(dest_), -1);
  }
}

TEST_F(ModelDownload, WithoutContentLengthCompletesSilently) {
  struct Case {
    const char* path;
    bool digest;
  } cases[] = {{"/chunked.bin", false},
               {"/chunked.bin", true},
               {"/unsized.bin", false},
               {"/unsized.bin", true}};
  // The unsized route ends its body by closing the connection, the chunked one with a last empty
  // chunk; both must deliver the whole body.
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.path) + (c.digest ? " digest" : " size"));
    fs::remove_all(dir_);
    MemoryStream console;
    Fractions fractions;
    const Definition row = c.digest ? CheckedRow(c.path) : SizedRow(c.path);
    ASSERT_TRUE(Run(row, fractions.Listener(), &console).ok());
    // No progress line and no listener call; the size row passes on the installed test alone.
    EXPECT_EQ(console.text(), std::string(kDownloading) + "\n" +
                                  (c.digest ? "Verifying checksum... ok.\n" : "") + "Saved to " +
                                  dest_ + "\n");
    EXPECT_TRUE(fractions.seen().empty());
    EXPECT_EQ(ReadAll(dest_), body_);
    EXPECT_FALSE(fs::exists(PartialPath(dest_)));
  }
}

TEST_F(ModelDownload, ExistingFile) {
  Definition strict = SizedRow("/model.bin");
  strict.approx_bytes = 2'000'000;  // the served size is below this row's minimum
  const std::string ok_tail = "\nSaved to {dest}\n";
  const std::string checked_tail = "\nVerifying checksum... ok.\nSaved to {dest}\n";

  // "100 bytes" is nine bytes long, hence 9 != 66536. The chunked route sends no length, so its
  // rows pass or fail on the installed test alone. Digest rows send no HEAD, since the hash alone
  // decides.
  struct Case {
    const char* name;
    Definition row;
    std::string existing;
    std::string console;  // {dest} stands for the model's path
    std::vector<double> fractions;
    int gets, heads;
    std::string error;
  } cases[] = {
      {"digest matches",
       CheckedRow("/model.bin"),
       body_,
       "Verifying existing ggml-medium.bin... already up to date.\n",
       {0, 1},
       0,
       0,
       ""},
      {"digest differs",
       CheckedRow("/model.bin"),
       std::string(kBodySize, 'x'),
       "Verifying existing ggml-medium.bin... checksum mismatch — re-downloading.\n" +
           std::string(kDownloading) + kProgress + checked_tail,
       {0, 32768.0 / kBodySize, 65536.0 / kBodySize, 1},
       1,
       0,
       ""},
      {"published size matches",
       SizedRow("/model.bin"),
       std::string(kBodySize, 'x'),
       "",
       {1},
       0,
       1,
       ""},
      {"published size differs",
       SizedRow("/model.bin"),
       "100 bytes",
       "Existing ggml-medium.bin size mismatch (9 != 66536) — re-downloading.\n" +
           std::string(kDownloading) + kProgress + ok_tail,
       {32768.0 / kBodySize, 65536.0 / kBodySize, 1},
       1,
       1,
       ""},
      {"no published size, passes", SizedRow("/chunked.bin"), "x", "", {1}, 0, 1, ""},
      {"no published size, empty",
       SizedRow("/chunked.bin"),
       "",
       "Existing ggml-medium.bin looks incomplete (0 bytes) — re-downloading.\n" +
           std::string(kDownloading) + "\n" + "Saved to {dest}\n",
       {},
       1,
       1,
       ""},
      // Matching the published size does not make a too-small file a model.
      {"published size matches, too small",
       strict,
       std::string(kBodySize, 'x'),
       "Existing ggml-medium.bin looks incomplete (66536 bytes) — re-downloading.\n" +
           std::string(kDownloading) + kProgress,
       {32768.0 / kBodySize, 65536.0 / kBodySize, 1},
       1,
       1,
       "models: downloaded file is too small to be a valid Medium model (66536 bytes)"},
  };
  // The strict case's new body fails the same size test, so its console stops after the progress
  // line with no newline.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    talvor::testing::WriteAll(dest_, c.existing);
    gets_ = 0;
    heads_ = 0;
    MemoryStream console;
    Fractions fractions;
    const base::Error err = Run(c.row, fractions.Listener(), &console);
    EXPECT_EQ(err.message(), c.error);
    EXPECT_EQ(console.text(), Replace(c.console, "{dest}", dest_));
    EXPECT_EQ(fractions.seen(), c.fractions);
    EXPECT_EQ(gets_, c.gets);
    EXPECT_EQ(heads_, c.heads);
    // The model is replaced only when a GET ran and the transfer succeeded; otherwise the existing
    // bytes stay, the strict case included.
    const bool replaced = c.gets > 0 && c.error.empty();
    EXPECT_EQ(ReadAll(dest_), replaced ? body_ : c.existing);
    EXPECT_FALSE(fs::exists(PartialPath(dest_)));
  }
}

TEST_F(ModelDownload, AnotherProcessIsLiveUntilItDies) {
  const Definition row = CheckedRow("/gated.bin");
  const std::string tmp = PartialPath(dest_);
  // Flushes all streams, so buffered output is not written a second time by the child.
  std::fflush(nullptr);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // Only the download, then out without running this process's exit handlers.
    const base::Error err = Run(row, nullptr, nullptr);
    ::_exit(err.ok() ? 0 : 1);
  }
  // Kills and reaps the child if an assertion leaves the test early; a pid of 0 turns it off.
  struct Reaper {
    pid_t pid;
    ~Reaper() {
      if (pid <= 0) return;
      ::kill(pid, SIGKILL);
      ::waitpid(pid, nullptr, 0);
    }
  } reaper{child};

  // Waits until the child's partial file holds exactly one buffer, the point where the gated route
  // blocks.
  ASSERT_TRUE(WaitFor([&] {
    struct stat st {};
    return ::stat(tmp.c_str(), &st) == 0 && st.st_size == static_cast<off_t>(kCopyBufferSize);
  }));
  // Nothing of it is in this process's registry; its lock on the partial file tells.
  EXPECT_EQ(InflightDownloadProgress(dest_), -1);
  base::Result<LocalModelState> st = LocalState(dir_, "medium");
  ASSERT_TRUE(st.ok());
  EXPECT_TRUE(st->downloading);
  EXPECT_DOUBLE_EQ(st->progress, 32768.0 / 1'533'913'765);
  // The lock alone makes this process see the download as live and refuse the delete.
  EXPECT_TRUE(base::Is(Delete("medium", dir_), kErrDownloadInProgress));

  // A download here cannot take the partial file over, and leaves it alone.
  const base::Error err = Run(row, nullptr, nullptr);
  // The lock is taken without waiting, so the attempt fails at once with EWOULDBLOCK's message.
  EXPECT_EQ(err.message(),
            "models: create temp file: flock " + tmp + ": resource temporarily unavailable");
  EXPECT_EQ(fs::file_size(tmp), kCopyBufferSize);

  // The writer dies mid-transfer: what it left is stale, and the next download replaces it.
  ASSERT_EQ(::kill(child, SIGKILL), 0);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  // Already reaped, so the Reaper must not kill or wait again.
  reaper.pid = 0;
  EXPECT_TRUE(WIFSIGNALED(status));
  // The kernel drops a dead process's flock, so the partial file remains but counts as neither
  // downloading nor installed.
  EXPECT_TRUE(fs::exists(tmp));
  st = LocalState(dir_, "medium");
  EXPECT_FALSE(st->downloading);
  EXPECT_FALSE(st->installed);

  // Opened before the new run, whose own request to the gated route would otherwise wait for up to
  // the gate's bound.
  gate_.Open();
  // The stale, unlocked partial file is taken over, and the model lands.
  const base::Error again = Run(row, nullptr, nullptr);
  ASSERT_TRUE(again.ok()) << again.message();
  EXPECT_EQ(ReadAll(dest_), body_);
  EXPECT_FALSE(fs::exists(tmp));
}

// Unknown ids fail before anything touches the disk, so the directory is never made.
TEST(DownloadByID, UnknownModel) {
  const std::string dir = talvor::testing::TempHome() + "/models";
  EXPECT_EQ(Download(" Huge ", dir).message(), ValidIDsError(" Huge ").message());
  EXPECT_EQ(DownloadWithProgress("huge", dir, [](double) {}).message(),
            ValidIDsError("huge").message());
  EXPECT_FALSE(fs::exists(dir));
}

}  // namespace
}  // namespace talvor::models
