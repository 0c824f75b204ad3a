#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>

#include "base/quote.h"
#include "base/strings.h"
#include "base/url.h"
#include "llm/http.h"
#include "llm/transport_error.h"
#include "models/curl_easy.h"
#include "models/curl_library.h"

namespace talvor::llm {
namespace {

struct SlistDeleter {
  void operator()(curl_slist* l) const { models::Curl().curl_slist_free_all(l); }
};
struct MultiDeleter {
  void operator()(CURLM* m) const { models::Curl().curl_multi_cleanup(m); }
};

// Go's default transport never sends loopback requests through a proxy; curl would.
const char* NoProxyList() {
  static const std::string list = [] {
    std::string s;
    for (const char* name : {"no_proxy", "NO_PROXY"}) {
      if (const char* v = std::getenv(name); v != nullptr && *v != '\0') {
        s = v;
        break;
      }
    }
    if (!s.empty()) s += ',';
    return s + "localhost,127.0.0.1,::1";
  }();
  return list.c_str();
}

struct Transfer {
  std::string body;
  std::size_t max_body = kMaxResponseBody;
  bool too_large = false;
  bool headers_done = false;  // the final answer's status and headers are in
  CURL* easy = nullptr;

  static std::size_t OnBody(char* data, std::size_t size, std::size_t nmemb, void* userp) {
    auto* t = static_cast<Transfer*>(userp);
    const std::size_t n = size * nmemb;
    t->headers_done = true;
    if (n > t->max_body - t->body.size()) {
      t->too_large = true;
      return 0;  // ends the transfer with CURLE_WRITE_ERROR
    }
    t->body.append(data, n);
    return n;
  }

  static std::size_t OnHeader(char* data, std::size_t size, std::size_t nmemb, void* userp) {
    auto* t = static_cast<Transfer*>(userp);
    const std::size_t n = size * nmemb;
    const std::string_view line(data, n);
    if (line == "\r\n" || line == "\n") {
      long code = 0;
      models::Curl().curl_easy_getinfo(t->easy, CURLINFO_RESPONSE_CODE, &code);
      if (code >= 200) t->headers_done = true;  // 1xx answers are followed by the real one
    }
    return n;
  }
};

std::string HostPort(std::string_view ip, long port) {
  std::string s;
  if (ip.find(':') != std::string_view::npos) {
    s += '[';
    s += ip;
    s += ']';
  } else {
    s += ip;
  }
  s += ':';
  s += std::to_string(port);
  return s;
}

std::string GetText(CURL* c, CURLINFO info) {
  char* v = nullptr;
  if (models::Curl().curl_easy_getinfo(c, info, &v) != CURLE_OK || v == nullptr) return {};
  return v;
}

long GetLong(CURL* c, CURLINFO info) {
  long v = 0;
  if (models::Curl().curl_easy_getinfo(c, info, &v) != CURLE_OK) return 0;
  return v;
}

CurlFailure Describe(CURL* c, CURLcode code, const base::URL& url, const char* errbuf) {
  CurlFailure f;
  f.code = code;
  f.os_errno = GetLong(c, CURLINFO_OS_ERRNO);
  f.host = url.Hostname();
  f.text = errbuf;
  const std::string ip = GetText(c, CURLINFO_PRIMARY_IP);
  if (!ip.empty()) {
    f.remote = HostPort(ip, GetLong(c, CURLINFO_PRIMARY_PORT));
  } else {
    std::string port = url.Port();
    if (port.empty()) port = url.scheme == "https" ? "443" : "80";
    f.remote = HostPort(f.host, std::strtol(port.c_str(), nullptr, 10));
  }
  const std::string local = GetText(c, CURLINFO_LOCAL_IP);
  if (!local.empty()) f.local = HostPort(local, GetLong(c, CURLINFO_LOCAL_PORT));
  return f;
}

base::Error OtherReason(std::string text) {
  return base::Error::Typed(std::move(text), TransportError{TransportKind::kOther, {}});
}

class CurlClient final : public HTTPClient {
 public:
  base::Result<HTTPResponse> Do(const HTTPRequest& req) override {
    auto parsed = base::ParseURL(req.url);
    if (!parsed.ok()) return parsed.error();
    base::URL url = std::move(parsed).value();
    // Go's error texts show the URL without its password.
    std::string shown_url = url.String();
    if (url.user.password_set) {
      shown_url = base::Replace(shown_url, url.user.String() + "@", url.user.username + ":***@", 1);
    }
    auto fail = [&](const base::Error& reason) {
      return RequestFailure(req.method, shown_url, reason);
    };

    if (url.scheme != "http" && url.scheme != "https") {
      return fail(OtherReason("unsupported protocol scheme " + base::Quote(url.scheme)));
    }
    if (url.host.empty()) return fail(OtherReason("http: no Host in request URL"));
    if (req.stop.stop_requested()) return fail(CanceledReason());
    const auto remaining = std::chrono::ceil<std::chrono::milliseconds>(
        req.deadline - std::chrono::steady_clock::now());
    // curl reads a timeout of 0 as none at all: a passed deadline must never reach it.
    if (remaining.count() <= 0) return fail(DeadlineReason());

    url.fragment.clear();
    url.raw_fragment.clear();
    const std::string wire_url = url.String();
    models::CurlEasy easy = models::NewCurlRequest(wire_url, remaining);
    std::unique_ptr<CURLM, MultiDeleter> multi(models::Curl().curl_multi_init());
    if (!easy || !multi) return fail(OtherReason("cannot make a request"));
    CURL* c = easy.get();

    Transfer t;
    t.easy = c;
    t.max_body = req.max_body;
    char errbuf[CURL_ERROR_SIZE] = {};
    models::Curl().curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
    models::Curl().curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(remaining.count()));
    models::Curl().curl_easy_setopt(c, CURLOPT_NOPROXY, NoProxyList());
    models::Curl().curl_easy_setopt(c, CURLOPT_ACCEPT_ENCODING, "gzip");
    models::Curl().curl_easy_setopt(c, CURLOPT_ERRORBUFFER, errbuf);
    models::Curl().curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &Transfer::OnBody);
    models::Curl().curl_easy_setopt(c, CURLOPT_WRITEDATA, &t);
    models::Curl().curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, &Transfer::OnHeader);
    models::Curl().curl_easy_setopt(c, CURLOPT_HEADERDATA, &t);
    if (req.method == "GET") {
      models::Curl().curl_easy_setopt(c, CURLOPT_HTTPGET, 1L);
    } else {
      if (req.method == "POST") {
        models::Curl().curl_easy_setopt(c, CURLOPT_POST, 1L);
      } else {
        models::Curl().curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, req.method.c_str());
      }
      models::Curl().curl_easy_setopt(c, CURLOPT_POSTFIELDS, req.body.data());
      models::Curl().curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(req.body.size()));
    }

    // "Expect:" keeps curl from waiting for a 100 Continue before larger bodies; "Name;" is
    // curl's way of sending a header with an empty value ("Name:" would remove it).
    std::unique_ptr<curl_slist, SlistDeleter> headers(models::Curl().curl_slist_append(nullptr, "Expect:"));
    for (const auto& h : req.headers) {
      const std::string line = h.value.empty() ? h.name + ";" : h.name + ": " + h.value;
      headers.reset(models::Curl().curl_slist_append(headers.release(), line.c_str()));
    }
    models::Curl().curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());

    if (models::Curl().curl_multi_add_handle(multi.get(), c) != CURLM_OK) {
      return fail(OtherReason("cannot start the request"));
    }
    bool done = false;
    bool canceled = false;
    CURLcode result = CURLE_OK;
    {
      CURLM* m = multi.get();
      std::stop_callback wake(req.stop, [m] { models::Curl().curl_multi_wakeup(m); });
      while (!done) {
        int running = 0;
        CURLMcode mc = models::Curl().curl_multi_perform(m, &running);
        int queued = 0;
        while (CURLMsg* msg = models::Curl().curl_multi_info_read(m, &queued)) {
          if (msg->msg == CURLMSG_DONE) {
            done = true;
            result = msg->data.result;
          }
        }
        if (done) break;
        if (req.stop.stop_requested()) {
          canceled = true;
          break;
        }
        // Wakes on socket activity, at curl's next timer (the deadline included) or on a stop.
        if (mc == CURLM_OK) mc = models::Curl().curl_multi_poll(m, nullptr, 0, 1000, nullptr);
        if (mc != CURLM_OK) {
          models::Curl().curl_multi_remove_handle(m, c);
          return fail(OtherReason(models::Curl().curl_multi_strerror(mc)));
        }
      }
    }
    models::Curl().curl_multi_remove_handle(multi.get(), c);

    HTTPResponse resp;
    resp.status = GetLong(c, CURLINFO_RESPONSE_CODE);
    base::Error reason;
    if (canceled) {
      reason = CanceledReason();
    } else if (t.too_large) {
      reason = kErrBodyTooLarge;
    } else if (result != CURLE_OK) {
      reason = TransportReason(Describe(c, result, url, errbuf));
    }
    if (reason && !t.headers_done) return fail(reason);
    resp.body = std::move(t.body);
    resp.body_error = std::move(reason);
    return resp;
  }
};

}  // namespace

std::shared_ptr<HTTPClient> DefaultHTTPClient() {
  static const std::shared_ptr<HTTPClient> client = std::make_shared<CurlClient>();
  return client;
}

}  // namespace talvor::llm
