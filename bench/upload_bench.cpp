// One upload streamed through POST /transcribe: a 512 MiB file part, read from a sparse file
// and sent over loopback, with a transcription function that returns at once. Reports the
// throughput and how much the process's peak resident memory (VmHWM) grew. Goal: the growth
// stays below 32 MiB whatever the upload's size.

#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "config/datadir.h"
#include "config/manager.h"
#include "ui/settings_server.h"

namespace {

using namespace talvor;

// The part's size, 512 × 2^20 = 536,870,912 bytes, sets the sparse file's length, the bytes
// streamed per request and the bytes counted per iteration.
constexpr std::int64_t kUploadBytes = 512LL << 20;
// The body is all zero bytes read from a sparse file, so this boundary text cannot occur inside
// the part.
constexpr std::string_view kBoundary = "BenchBoundary7MA4YWxkTrZu0gW";

// VmHWM is reported in KiB after a six-character label; stoll skips the spaces that follow it.
// Returns 0 when no such line is found.
std::int64_t PeakResidentKiB() {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("VmHWM:", 0) == 0) return std::stoll(line.substr(6));
  }
  return 0;
}

// Records the token the server passes to Open, so each request can carry it in the token header.
class TokenWindow final : public ui::SettingsWindow {
 public:
  base::Error Open(std::string_view, std::string_view token, std::string_view) override {
    token_ = std::string(token);
    return {};
  }
  void Close() override {}
  std::string token_;
};

// Loops because send may take fewer bytes than asked; MSG_NOSIGNAL makes a closed peer a failed
// return instead of SIGPIPE ending the process.
bool SendAll(int fd, const char* data, std::size_t n) {
  while (n > 0) {
    const ssize_t k = ::send(fd, data, n, MSG_NOSIGNAL);
    if (k <= 0) return false;
    data += k;
    n -= static_cast<std::size_t>(k);
  }
  return true;
}

// Streams the sparse file as the "file" part; true when the answer is 202.
bool PostUpload(int port, const std::string& token, const std::string& file) {
  const std::string head = "--" + std::string(kBoundary) +
                           "\r\nContent-Disposition: form-data; name=\"file\"; "
                           "filename=\"big.wav\"\r\nContent-Type: audio/wav\r\n\r\n";
  const std::string tail = "\r\n--" + std::string(kBoundary) + "--\r\n";
  // Content-Length counts only the multipart body (head, the part's bytes and tail), not the
  // request headers.
  const std::int64_t length = static_cast<std::int64_t>(head.size() + tail.size()) + kUploadBytes;
  const std::string request = "POST /transcribe HTTP/1.1\r\nHost: 127.0.0.1:" +
                              std::to_string(port) + "\r\nX-Talvor-Settings-Token: " + token +
                              "\r\nContent-Type: multipart/form-data; boundary=" +
                              std::string(kBoundary) + "\r\nContent-Length: " +
                              std::to_string(length) + "\r\nConnection: close\r\n\r\n";
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<std::uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) return false;
  bool ok = SendAll(fd, request.data(), request.size()) && SendAll(fd, head.data(), head.size());
  const int in = ::open(file.c_str(), O_RDONLY);
  // One 1 MiB buffer reused for every read keeps the client's own memory fixed whatever the
  // upload's size.
  std::string chunk(1 << 20, '\0');
  for (std::int64_t left = kUploadBytes; ok && left > 0;) {
    const ssize_t k = ::read(in, chunk.data(), chunk.size());
    if (k <= 0) break;
    ok = SendAll(fd, chunk.data(), static_cast<std::size_t>(k));
    left -= k;
  }
  ::close(in);
  ok = ok && SendAll(fd, tail.data(), tail.size());
  char answer[64] = {};
  // Reads at most 63 bytes, enough for the status line; the last byte stays zero.
  const ssize_t got = ok ? ::recv(fd, answer, sizeof answer - 1, 0) : -1;
  ::close(fd);
  // "HTTP/1.1 202" is 12 characters, so got must exceed 12 for the status code to be present.
  return got > 12 && std::string_view(answer, 12) == "HTTP/1.1 202";
}

void BM_StreamedUpload(benchmark::State& state) {
  char tmpl[] = "/tmp/talvor-upload-bench-XXXXXX";
  // mkdtemp fills in the XXXXXX in place; the three variables point into it so paths resolved from
  // them land under a directory removed at the end.
  const std::string home = ::mkdtemp(tmpl);
  ::setenv("HOME", home.c_str(), 1);
  ::setenv("XDG_DATA_HOME", (home + "/share").c_str(), 1);
  ::setenv("TMPDIR", home.c_str(), 1);
  const std::string sparse = home + "/source.bin";
  {
    const int fd = ::open(sparse.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // ftruncate to the full size writes no data blocks, and reads of the file return zeros.
    if (fd < 0 || ::ftruncate(fd, kUploadBytes) != 0) state.SkipWithError("sparse file");
    ::close(fd);
  }
  const std::string path = config::PrepareDefaultStorage().value();
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  auto cfg = config::Manager::Load(path).value();
  TokenWindow window;
  ui::SettingsServerOptions options;
  options.window = &window;
  // The window's Open receives the token once the server's window is opened on the next line.
  auto server = ui::StartSettingsServer(*cfg, nullptr, std::nullopt, options).value();
  (void)server->OpenWindow();
  // Returns a finished outcome at once, so the measured time is the upload's streaming, not
  // transcription.
  server->SetTranscribeFunc([](const std::vector<ui::TranscribeUpload>&,
                               const ui::TranscribeOptions&, const ui::ProgressFunc&) {
    ui::JobOutcome out;
    out.status.Done = true;
    return out;
  });

  // VmHWM only rises, so reading it after the server is up leaves just the growth the uploads
  // cause.
  const std::int64_t before = PeakResidentKiB();
  for (auto _ : state) {
    if (!PostUpload(server->port(), window.token_, sparse)) state.SkipWithError("upload failed");
  }
  // Two iterations of kUploadBytes count 1 GiB.
  state.SetBytesProcessed(state.iterations() * kUploadBytes);
  state.counters["VmHWM_growth_MiB"] =
      static_cast<double>(PeakResidentKiB() - before) / 1024.0;
  server->Stop();
  cfg->Close();
  std::filesystem::remove_all(home);
}
// Wall-clock time, since this thread mostly waits in send and recv while the server does the work.
BENCHMARK(BM_StreamedUpload)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();

}  // namespace
