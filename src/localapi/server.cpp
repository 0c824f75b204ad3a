#include "localapi/server.h"

#include <httplib.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <limits>
#include <list>
#include <mutex>
#include <thread>

#include "base/log.h"
#include "base/strings.h"

namespace talvor::localapi {
namespace {

// One thread per connection, at most kMaxConnections at once; the accept loop waits for a
// free slot. Finished threads are joined as new ones start and at shutdown.
class ThreadPerConnection final : public httplib::TaskQueue {
 public:
  void enqueue(std::function<void()> fn) override {
    std::unique_lock lock(mu_);
    cv_.wait(lock, [&] { return active_ < kMaxConnections; });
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

  std::mutex mu_;
  std::condition_variable cv_;
  std::list<Worker> threads_;
  int active_ = 0;
};

// The body through httplib's content reader, pulled on demand and capped.
class CappedBody {
 public:
  CappedBody(const httplib::ContentReader* reader, std::string_view preread, std::int64_t cap)
      : reader_(reader), cap_(cap) {
    buffer_.assign(preread);
    if (static_cast<std::int64_t>(buffer_.size()) > cap_) over_ = true;
  }

  base::Result<std::size_t> Read(char* buf, std::size_t n) {
    if (!filled_) Fill();
    if (pos_ == buffer_.size()) {
      if (over_) return kErrBodyTooLarge;
      return std::size_t{0};
    }
    const std::size_t k = std::min(n, buffer_.size() - pos_);
    std::copy_n(buffer_.data() + pos_, k, buf);
    pos_ += k;
    return k;
  }

  bool Multipart(const Request::PartFunc& part, const Request::PartDataFunc& data) {
    if (filled_ || !reader_) return false;
    filled_ = true;
    const bool ok = (*reader_)(
        [&part](const httplib::MultipartFormData& f) {
          return part({f.name, f.filename, f.content_type});
        },
        [&data](const char* bytes, std::size_t n) { return data(bytes, n); });
    // A stopped or broken form leaves bytes on the connection.
    if (!ok) over_ = true;
    return ok;
  }

  // Whether bytes of the body remain on the connection.
  bool left_unread() const { return reader_ && (!filled_ || over_); }

 private:
  void Fill() {
    filled_ = true;
    if (!reader_ || over_) return;
    (*reader_)([this](const char* data, std::size_t len) {
      buffer_.append(data, len);
      if (static_cast<std::int64_t>(buffer_.size()) > cap_) {
        buffer_.resize(static_cast<std::size_t>(cap_) + 1);
        over_ = true;
        return false;
      }
      return true;
    });
  }

  const httplib::ContentReader* reader_;
  std::int64_t cap_;
  std::string buffer_;
  std::size_t pos_ = 0;
  bool filled_ = false;
  bool over_ = false;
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

}  // namespace

struct Server::Impl {
  httplib::Server http;
  Handler handler;
  std::int64_t cap = kDefaultJSONBodyLimit;
  int port = 0;
  std::string log_name;
  std::atomic<bool> listen_done{false};
  std::thread worker;
  std::mutex stop_mu;
  bool stopped = false;

  void Dispatch(const httplib::Request& in, httplib::Response& out,
                const httplib::ContentReader* content) {
    Request r;
    r.method = in.method;
    r.target = in.target;
    const auto [path, query, has_query] = base::Cut(in.target, "?");
    r.path = std::string(path);
    r.query = std::string(query);
    for (const auto& [k, v] : in.headers) r.headers.emplace_back(k, v);
    CappedBody body(content, in.body, cap);
    r.body = [&body](char* buf, std::size_t n) { return body.Read(buf, n); };
    r.multipart = [&body](const Request::PartFunc& part, const Request::PartDataFunc& data) {
      return body.Multipart(part, data);
    };

    Response w;
    handler(r, w);

    out.status = w.status;
    for (const auto& [k, v] : w.headers) {
      if (!base::EqualFold(k, "Content-Type")) out.set_header(k.c_str(), v);
    }
    const std::string type = w.Header("Content-Type");
    out.set_content(w.body, type.empty() ? "text/plain" : type.c_str());
    if (w.close_connection || body.left_unread()) out.set_header("Connection", "close");
  }
};

Server::Server(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

Server::~Server() { Stop(); }

base::Result<std::unique_ptr<Server>> Server::Start(int port, Handler handler,
                                                    std::int64_t body_limit,
                                                    std::string log_name) {
  auto impl = std::make_unique<Impl>();
  impl->log_name = std::move(log_name);
  impl->handler = std::move(handler);
  if (body_limit > 0) impl->cap = body_limit;
  Impl* p = impl.get();
  httplib::Server& http = impl->http;
  http.new_task_queue = [] { return new ThreadPerConnection(); };
  // Our cap is applied while reading; httplib's own would answer before the guards run.
  http.set_payload_max_length(std::numeric_limits<std::size_t>::max());
  http.set_keep_alive_timeout(1);
  // A body on a request whose method takes none is refused unread rather than buffered.
  http.set_pre_routing_handler([p](const httplib::Request& in, httplib::Response& out) {
    // Answers never leave this machine, so compressing them only costs time: brotli at
    // httplib's level takes about half a second for the settings page. The request is
    // httplib's own non-const object; dropping the header turns its compression off.
    const_cast<httplib::Request&>(in).headers.erase("Accept-Encoding");
    if ((in.method == "GET" || in.method == "HEAD" || in.method == "OPTIONS") &&
        (in.has_header("Transfer-Encoding") || DeclaredLength(in) > p->cap)) {
      p->Dispatch(in, out, nullptr);
      out.set_header("Connection", "close");
      return httplib::Server::HandlerResponse::Handled;
    }
    return httplib::Server::HandlerResponse::Unhandled;
  });
  const std::string any = ".*";
  auto plain = [p](const httplib::Request& in, httplib::Response& out) {
    p->Dispatch(in, out, nullptr);
  };
  auto reading = [p](const httplib::Request& in, httplib::Response& out,
                     const httplib::ContentReader& content) { p->Dispatch(in, out, &content); };
  http.Get(any, plain);
  http.Options(any, plain);
  http.Post(any, plain);
  http.Put(any, plain);
  http.Patch(any, plain);
  http.Delete(any, plain);
  http.Post(any, reading);
  http.Put(any, reading);
  http.Patch(any, reading);
  http.Delete(any, reading);

  const int bound = port == 0 ? http.bind_to_any_port("127.0.0.1")
                              : (http.bind_to_port("127.0.0.1", port) ? port : -1);
  if (bound < 0) return base::NewError("listen tcp 127.0.0.1:" + std::to_string(port) + ": bind failed");
  impl->port = bound;
  impl->worker = std::thread([p] {
    const bool ok = p->http.listen_after_bind();
    p->listen_done = true;
    if (!ok) {
      std::lock_guard g(p->stop_mu);
      if (!p->stopped) base::Logf("{}: serving ended unexpectedly", p->log_name);
    }
  });
  // httplib's stop() does nothing before its loop runs, so Stop must never come earlier.
  while (!http.is_running() && !impl->listen_done) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return std::unique_ptr<Server>(new Server(std::move(impl)));
}

int Server::port() const { return impl_->port; }

void Server::Stop() {
  {
    std::lock_guard g(impl_->stop_mu);
    if (impl_->stopped) return;
    impl_->stopped = true;
  }
  impl_->http.stop();
  if (impl_->worker.joinable()) impl_->worker.join();
}

}  // namespace talvor::localapi
