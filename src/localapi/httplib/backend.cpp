// The loopback services' HTTP on cpp-httplib, behind the boundary of http_backend.h: every
// request of every method goes to the one dispatch function, each connection on a thread of its
// own. Nothing of ours but that header is used here, so the module needs no other code of ours.

#include <httplib.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <limits>
#include <list>
#include <mutex>
#include <thread>

#include "localapi/http_backend.h"

namespace talvor::localapi::backend {
namespace {

// One thread per connection, at most `max` at once; the accept loop waits for a free slot.
// Finished threads are joined as new ones start and at shutdown.
class ThreadPerConnection final : public httplib::TaskQueue {
 public:
  explicit ThreadPerConnection(int max) : max_(max) {}

  void enqueue(std::function<void()> fn) override {
    std::unique_lock lock(mu_);
    cv_.wait(lock, [&] { return active_ < max_; });
    ReapLocked();
    ++active_;
    auto it = threads_.emplace(threads_.end());
    *it = Worker{std::thread(), false};
    it->thread = std::thread([this, it, fn = std::move(fn)] {
      fn();
      std::lock_guard g(mu_);
      it->done = true;
      --active_;
      cv_.notify_all();
    });
  }

  void shutdown() override {
    std::list<Worker> all;
    {
      std::unique_lock lock(mu_);
      cv_.wait(lock, [&] { return active_ == 0; });
      all.swap(threads_);
    }
    for (Worker& w : all) {
      if (w.thread.joinable()) w.thread.join();
    }
  }

 private:
  struct Worker {
    std::thread thread;
    bool done = false;
  };

  void ReapLocked() {
    for (auto it = threads_.begin(); it != threads_.end();) {
      if (it->done) {
        it->thread.join();  // it has finished its work; joining is immediate
        it = threads_.erase(it);
      } else {
        ++it;
      }
    }
  }

  const int max_;
  std::mutex mu_;
  std::condition_variable cv_;
  std::list<Worker> threads_;
  int active_ = 0;
};

// httplib's content reader as the boundary's body.
class ReaderBody final : public Body {
 public:
  explicit ReaderBody(const httplib::ContentReader& reader) : reader_(reader) {}

  bool Read(const DataFunc& sink) override {
    return reader_([&sink](const char* data, std::size_t n) { return sink(data, n); });
  }

  bool Multipart(const PartFunc& part, const DataFunc& data) override {
    return reader_(
        [&part](const httplib::MultipartFormData& f) { return part(f.name, f.filename, f.content_type); },
        [&data](const char* bytes, std::size_t n) { return data(bytes, n); });
  }

 private:
  const httplib::ContentReader& reader_;
};

// The Content-Length header's value; an unreadable one counts as too long.
std::int64_t DeclaredLength(const httplib::Request& in) {
  if (!in.has_header("Content-Length")) return 0;
  const std::string v = in.get_header_value("Content-Length");
  std::int64_t n = 0;
  for (char c : v) {
    if (c < '0' || c > '9' || n > (std::numeric_limits<std::int64_t>::max() - 9) / 10) {
      return std::numeric_limits<std::int64_t>::max();
    }
    n = n * 10 + (c - '0');
  }
  return n;
}

bool EqualFoldASCII(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

class HttplibListener final : public Listener {
 public:
  explicit HttplibListener(Options options) : options_(std::move(options)) {}
  ~HttplibListener() override { Stop(); }

  bool Bind(std::string* error) {
    const Options& o = options_;
    http_.new_task_queue = [max = o.max_connections] { return new ThreadPerConnection(max); };
    // The services' cap is applied while reading; httplib's own would answer before the
    // guards run.
    http_.set_payload_max_length(std::numeric_limits<std::size_t>::max());
    http_.set_keep_alive_timeout(1);
    // A body on a request whose method takes none is refused unread rather than buffered.
    http_.set_pre_routing_handler([this](const httplib::Request& in, httplib::Response& out) {
      // Answers never leave this machine, so compressing them only costs time: brotli at
      // httplib's level takes about half a second for the settings page. The request is
      // httplib's own non-const object; dropping the header turns its compression off.
      const_cast<httplib::Request&>(in).headers.erase("Accept-Encoding");
      if ((in.method == "GET" || in.method == "HEAD" || in.method == "OPTIONS") &&
          (in.has_header("Transfer-Encoding") || DeclaredLength(in) > options_.body_limit)) {
        Dispatch(in, out, nullptr);
        out.set_header("Connection", "close");
        return httplib::Server::HandlerResponse::Handled;
      }
      return httplib::Server::HandlerResponse::Unhandled;
    });
    const std::string any = ".*";
    auto plain = [this](const httplib::Request& in, httplib::Response& out) { Dispatch(in, out, nullptr); };
    auto reading = [this](const httplib::Request& in, httplib::Response& out,
                          const httplib::ContentReader& content) {
      ReaderBody body(content);
      Dispatch(in, out, &body);
    };
    http_.Get(any, plain);
    http_.Options(any, plain);
    http_.Post(any, plain);
    http_.Put(any, plain);
    http_.Patch(any, plain);
    http_.Delete(any, plain);
    http_.Post(any, reading);
    http_.Put(any, reading);
    http_.Patch(any, reading);
    http_.Delete(any, reading);

    port_ = o.port == 0 ? http_.bind_to_any_port("127.0.0.1")
                        : (http_.bind_to_port("127.0.0.1", o.port) ? o.port : -1);
    if (port_ < 0) {
      *error = "listen tcp 127.0.0.1:" + std::to_string(o.port) + ": bind failed";
      return false;
    }
    worker_ = std::thread([this] {
      const bool ok = http_.listen_after_bind();
      listen_done_ = true;
      if (!ok) {
        std::lock_guard g(stop_mu_);
        if (!stopped_ && options_.ended_unexpectedly) options_.ended_unexpectedly();
      }
    });
    // httplib's stop() does nothing before its loop runs, so Stop must never come earlier.
    while (!http_.is_running() && !listen_done_) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
  }

  int port() const override { return port_; }

  void Stop() override {
    {
      std::lock_guard g(stop_mu_);
      if (stopped_) return;
      stopped_ = true;
    }
    http_.stop();
    if (worker_.joinable()) worker_.join();
  }

 private:
  void Dispatch(const httplib::Request& in, httplib::Response& out, Body* body) {
    Exchange x;
    x.method = in.method;
    x.target = in.target;
    x.headers.reserve(in.headers.size());
    for (const auto& [k, v] : in.headers) x.headers.emplace_back(k, v);
    x.preread = in.body;
    x.body = body;

    options_.dispatch(x);

    out.status = x.status;
    const std::string* type = nullptr;  // the first one, as the answer's Header reads it
    for (const auto& [k, v] : x.answer_headers) {
      if (!EqualFoldASCII(k, "Content-Type")) {
        out.set_header(k.c_str(), v);
      } else if (type == nullptr) {
        type = &v;
      }
    }
    out.set_content(x.answer_body, type == nullptr || type->empty() ? "text/plain" : type->c_str());
    if (x.close) out.set_header("Connection", "close");
  }

  Options options_;
  httplib::Server http_;
  int port_ = 0;
  std::atomic<bool> listen_done_{false};
  std::thread worker_;
  std::mutex stop_mu_;
  bool stopped_ = false;
};

std::unique_ptr<Listener> Start(Options options, std::string* error) {
  auto listener = std::make_unique<HttplibListener>(std::move(options));
  if (!listener->Bind(error)) return nullptr;
  return listener;
}

constexpr Module kModule{&Start};

}  // namespace
}  // namespace talvor::localapi::backend

extern "C" __attribute__((visibility("default"))) const talvor::localapi::backend::Module*
talvor_localapi_http_v1() {
  return &talvor::localapi::backend::kModule;
}
