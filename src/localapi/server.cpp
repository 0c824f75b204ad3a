/*
 * Bridges the HTTP backend to the caller's handler. Start loads the HTTP module, starts a listener
 * on the port and hands each exchange to Impl::Dispatch. Dispatch turns the exchange into a
 * Request with the path and query split, wraps the body in a CappedBody that reads lazily under
 * the byte limit, runs the handler and copies the Response back. The connection is marked for
 * closing when the handler asked for it or left body bytes on the wire. The destructor stops the
 * listener.
 */
#include "localapi/server.h"

#include <algorithm>

#include "base/log.h"
#include "base/strings.h"
#include "localapi/http_backend.h"
#include "localapi/http_module.h"

namespace talvor::localapi {
namespace {

// The body through the backend, pulled on demand and capped.
class CappedBody {
 public:
  CappedBody(backend::Body* source, std::string_view preread, std::int64_t cap)
      : source_(source), cap_(cap) {
    // Bytes the backend already read along with the headers count against the cap too.
    buffer_.assign(preread);
    if (static_cast<std::int64_t>(buffer_.size()) > cap_) over_ = true;
  }

  // The first Read pulls the whole rest of the body into the buffer; each call then hands out up
  // to n buffered bytes. Once the buffer is drained, it returns 0 at a clean end or
  // kErrBodyTooLarge when the cap was passed. In the second case the reader sees the bytes up to
  // one past the cap before the error.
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
    // Multipart works only before any Read and only with a body; otherwise it returns false.
    // Because it sets filled_, a later Read no longer calls Fill and hands out only the pre-read
    // bytes.
    if (filled_ || !source_) return false;
    filled_ = true;
    const bool ok = source_->Multipart(
        [&part](const std::string& name, const std::string& filename, const std::string& type) {
          return part({name, filename, type});
        },
        [&data](const char* bytes, std::size_t n) { return data(bytes, n); });
    // A stopped or broken form leaves bytes on the connection.
    if (!ok) over_ = true;
    return ok;
  }

  // Whether bytes of the body remain on the connection.
  bool left_unread() const { return source_ && (!filled_ || over_); }

 private:
  // Returning false from the callback stops the backend's read, and the buffer is cut to cap+1
  // bytes. For example, with cap 10 and 14 bytes arrived, 11 are kept and over_ is set.
  void Fill() {
    filled_ = true;
    if (!source_ || over_) return;
    source_->Read([this](const char* data, std::size_t len) {
      buffer_.append(data, len);
      if (static_cast<std::int64_t>(buffer_.size()) > cap_) {
        buffer_.resize(static_cast<std::size_t>(cap_) + 1);
        over_ = true;
        return false;
      }
      return true;
    });
  }

  backend::Body* source_;
  std::int64_t cap_;
  std::string buffer_;
  std::size_t pos_ = 0;
  bool filled_ = false;
  bool over_ = false;
};

}  // namespace

struct Server::Impl {
  Handler handler;
  std::int64_t cap = kDefaultJSONBodyLimit;
  std::string log_name;
  std::unique_ptr<backend::Listener> listener;  // last: stopped before the rest goes

  // Only the text before the first '?' becomes the path, so routing sees the raw, undecoded target
  // path; a target without '?' gives an empty query. body lives on this frame and the Request's
  // callbacks refer to it, so they are usable only while handler runs.
  void Dispatch(backend::Exchange& x) {
    Request r;
    r.method = std::move(x.method);
    r.target = std::move(x.target);
    const auto [path, query, has_query] = base::Cut(r.target, "?");
    r.path = std::string(path);
    r.query = std::string(query);
    r.headers = std::move(x.headers);
    CappedBody body(x.body, x.preread, cap);
    r.body = [&body](char* buf, std::size_t n) { return body.Read(buf, n); };
    r.multipart = [&body](const Request::PartFunc& part, const Request::PartDataFunc& data) {
      return body.Multipart(part, data);
    };

    Response w;
    handler(r, w);

    x.status = w.status;
    x.answer_headers = std::move(w.headers);
    x.answer_body = std::move(w.body);
    // This is checked after the handler returns. A handler that never read the body, such as one
    // answering 401, leaves it unread, and the connection is closed instead of reused.
    x.close = w.close_connection || body.left_unread();
  }
};

Server::Server(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

Server::~Server() { Stop(); }

base::Result<std::unique_ptr<Server>> Server::Start(int port, Handler handler,
                                                    std::int64_t body_limit,
                                                    std::string log_name) {
  auto module = HTTPModule();
  if (!module.ok()) return module.error();
  auto impl = std::make_unique<Impl>();
  impl->log_name = std::move(log_name);
  impl->handler = std::move(handler);
  // A limit of zero or less keeps the default cap; the same cap is handed to the backend.
  if (body_limit > 0) impl->cap = body_limit;
  // The callbacks hold a raw pointer to Impl. The Impl is moved into the Server with its heap
  // address unchanged, so p stays valid for as long as the listener can call it.
  Impl* p = impl.get();
  backend::Options options;
  options.port = port;
  options.body_limit = impl->cap;
  options.max_connections = kMaxConnections;
  options.dispatch = [p](backend::Exchange& x) { p->Dispatch(x); };
  options.ended_unexpectedly = [p] { base::Logf("{}: serving ended unexpectedly", p->log_name); };
  std::string error;
  impl->listener = (*module)->start(std::move(options), &error);
  // A null listener means the start failed, and its reason came back through error.
  if (!impl->listener) return base::NewError(error);
  return std::unique_ptr<Server>(new Server(std::move(impl)));
}

int Server::port() const { return impl_->listener->port(); }

void Server::Stop() { impl_->listener->Stop(); }

}  // namespace talvor::localapi
