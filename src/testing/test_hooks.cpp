/*
 * Installs test doubles chosen by environment variables into a test-hook build: a scripted
 * recogniser bridge, a loopback-only model download address, and clipboard, notification and
 * haptic layers that log each call as one JSON line. Each of the three recording classes owns a
 * LineFile and writes through its Append. InstallTestHooks reads the variables once and hands new
 * objects to each layer's setter. If the recogniser file fails to load or the address is not
 * loopback, it returns an error and leaves the later hooks uninstalled.
 */
#include "testing/test_hooks.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "base/filepath.h"
#include "base/ip.h"
#include "base/json.h"
#include "base/url.h"
#include "clipboard/pasteboard.h"
#include "haptic/haptic.h"
#include "models/download.h"
#include "notify/notify.h"
#include "testing/scripted_recogniser.h"
#include "transcribe/bridge.h"

namespace talvor::testing {
namespace {

// Appends one JSON line to a file; calls may come from any thread.
class LineFile {
 public:
  explicit LineFile(std::string path) : path_(std::move(path)) {}
  // The file is opened for each record, so it need not exist beforehand and is created with mode
  // 0600. If the record fails to marshal or the open fails, the record is dropped silently, and a
  // failed write drops the rest of the line.
  void Append(const base::json::Value& record) {
    auto line = base::json::MarshalLine(record);
    if (!line) return;
    // The mutex serialises appends through this object, so lines from two threads never interleave
    // within the file.
    std::lock_guard<std::mutex> lock(mu_);
    int fd = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0) return;
    const std::string& s = *line;
    size_t done = 0;
    // write may accept fewer bytes than asked for, so the loop resumes from the offset already
    // reached.
    while (done < s.size()) {
      ssize_t n = ::write(fd, s.data() + done, s.size() - done);
      if (n <= 0) break;
      done += static_cast<size_t>(n);
    }
    ::close(fd);
  }

 private:
  std::string path_;
  std::mutex mu_;
};

class RecordedPasteboard final : public clipboard::Pasteboard {
 public:
  explicit RecordedPasteboard(std::string path) : file_(std::move(path)) {}
  // The text is stored under mu_ for ReadText and Snapshot, and the log line, which carries both
  // the text and the local_only flag, is written after that lock is released.
  void SetText(std::string_view text, bool local_only) override {
    {
      std::lock_guard<std::mutex> lock(mu_);
      text_ = std::string(text);
    }
    base::json::Value rec = base::json::Value::object();
    rec["text"] = std::string(text);
    rec["local_only"] = local_only;
    file_.Append(rec);
  }
  std::optional<std::string> ReadText() override {
    std::lock_guard<std::mutex> lock(mu_);
    return text_;
  }
  clipboard::PasteboardSnapshot Snapshot() override {
    std::lock_guard<std::mutex> lock(mu_);
    if (!text_) return {};
    return {{clipboard::PasteboardItem{{{std::string(clipboard::kPlainTextType), *text_}}}}};
  }
  // The last plain-text entry across all items wins. A snapshot without one restores and logs an
  // empty text.
  void Restore(const clipboard::PasteboardSnapshot& snapshot, bool local_only) override {
    std::string text;
    for (const auto& item : snapshot.items) {
      for (const auto& [type, bytes] : item.types) {
        if (type == clipboard::kPlainTextType) text = bytes;
      }
    }
    SetText(text, local_only);
  }

 private:
  LineFile file_;
  std::mutex mu_;
  std::optional<std::string> text_;
};

class RecordedNotifier final : public notify::Notifier {
 public:
  explicit RecordedNotifier(std::string path) : file_(std::move(path)) {}
  void Deliver(std::string_view title, std::string_view body) override {
    base::json::Value rec = base::json::Value::object();
    rec["title"] = std::string(title);
    rec["body"] = std::string(body);
    file_.Append(rec);
  }

 private:
  LineFile file_;
};

class RecordedHaptics final : public haptic::Haptics {
 public:
  explicit RecordedHaptics(std::string path) : file_(std::move(path)) {}
  void Perform() override {
    base::json::Value rec = base::json::Value::object();
    rec["performed"] = true;
    file_.Append(rec);
  }

 private:
  LineFile file_;
};

// An unset variable and an empty one both give an empty string, and callers treat both as switched
// off.
std::string Env(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

}  // namespace

base::Error InstallTestHooks() {
  if (const std::string file = Env(kRecogniserEnv); !file.empty()) {
    auto bridge = ScriptedRecogniser::FromFile(file);
    if (!bridge) return bridge.error();
    transcribe::SetDefaultBridge(bridge->release());  // lives until the process ends
  }
  if (const std::string url = Env(kModelBaseURLEnv); !url.empty()) {
    // Loopback only: a test never sends a download anywhere else.
    auto parsed = base::ParseURL(url);
    const std::string host = parsed ? parsed->Hostname() : std::string();
    const auto ip = base::ParseIP(host);
    if (!parsed || parsed->scheme != "http" || !(host == "localhost" || (ip && ip->IsLoopback()))) {
      return base::Errorf("{} must be an http address on a loopback host", kModelBaseURLEnv);
    }
    models::SetDownloadBaseURL(url);
  }
  if (const std::string dir = Env(kRecordDirEnv); !dir.empty()) {
    clipboard::SetPasteboard(new RecordedPasteboard(base::filepath::Join(dir, "clipboard.jsonl")));
    notify::SetNotifier(new RecordedNotifier(base::filepath::Join(dir, "notifications.jsonl")));
    haptic::SetHaptics(new RecordedHaptics(base::filepath::Join(dir, "haptics.jsonl")));
  }
  return {};
}

}  // namespace talvor::testing
