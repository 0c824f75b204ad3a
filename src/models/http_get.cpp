/*
 * Runs one GET on a curl multi handle that only the caller's thread drives. Start and Read each
 * pump the transfer through RunUntil until the state they wait for appears. OnHeader and OnBody
 * are curl's callbacks, and they record into the shared Transfer whether the final headers are in
 * and which body bytes are waiting to be read. When the reader lags, OnBody pauses curl and Read
 * resumes it once the buffer is drained. Calls go New, then Start, then Read.
 */
#include "models/http_get.h"
#include "models/curl_library.h"

#include <strings.h>

#include <algorithm>
#include <cstring>
#include <string_view>

#include "base/quote.h"
#include "models/curl_easy.h"

namespace talvor::models {

// HttpGet owns this through a unique_ptr, so its address stays fixed while curl holds it as the
// callback pointer and writes into errbuf.
struct HttpGet::Transfer {
  std::string url;
  CurlEasy easy;
  CURLM* multi = nullptr;
  bool added = false;

  std::string pending;     // body bytes received and not yet read
  std::size_t offset = 0;  // read position in pending
  bool paused = false;     // curl holds a chunk back until the reader catches up
  bool headers_done = false;
  bool location = false;  // the current header block names a redirect target
  bool finished = false;
  CURLcode result = CURLE_OK;
  char errbuf[CURL_ERROR_SIZE] = {};

  // The easy handle is detached before its multi handle is cleaned up, because the easy member is
  // destroyed only after this body runs.
  ~Transfer() {
    if (added) Curl().curl_multi_remove_handle(multi, easy.get());
    if (multi != nullptr) Curl().curl_multi_cleanup(multi);
  }

  std::size_t unread() const { return pending.size() - offset; }

  base::Error Failure(std::string_view reason) const {
    return base::Errorf("Get {}: {}", base::Quote(url), reason);
  }
  base::Error TransferFailure() const {
    return Failure(errbuf[0] != '\0' ? std::string_view(errbuf) : Curl().curl_easy_strerror(result));
  }

  // Runs the transfer until `ready` holds or it has finished.
  template <class Ready>
  base::Error RunUntil(Ready ready) {
    for (;;) {
      int running = 0;
      CURLMcode mc = Curl().curl_multi_perform(multi, &running);
      if (mc != CURLM_OK) return Failure(Curl().curl_multi_strerror(mc));
      int queued = 0;
      // Only one easy handle is ever added, so any CURLMSG_DONE belongs to this transfer.
      while (CURLMsg* msg = Curl().curl_multi_info_read(multi, &queued)) {
        if (msg->msg == CURLMSG_DONE) {
          finished = true;
          result = msg->data.result;
        }
      }
      if (finished || ready()) return {};
      // Wakes on socket activity or at curl's next timer (the deadline included).
      mc = Curl().curl_multi_poll(multi, nullptr, 0, 1000, nullptr);
      if (mc != CURLM_OK) return Failure(Curl().curl_multi_strerror(mc));
    }
  }

  static std::size_t OnBody(char* data, std::size_t size, std::size_t nmemb, void* userp) {
    auto* t = static_cast<Transfer*>(userp);
    const std::size_t n = size * nmemb;
    t->headers_done = true;  // a body only ever comes with the final response
    // Refusing the chunk instead of growing pending keeps the buffer bounded: curl keeps the chunk
    // and delivers it again after Read unpauses.
    if (t->unread() >= kCopyBufferSize) {
      t->paused = true;
      return CURL_WRITEFUNC_PAUSE;
    }
    // Drops the prefix already read before appending, so pending holds only unread bytes plus the
    // new chunk.
    t->pending.erase(0, t->offset);
    t->offset = 0;
    t->pending.append(data, n);
    return n;
  }

  static std::size_t OnHeader(char* data, std::size_t size, std::size_t nmemb, void* userp) {
    auto* t = static_cast<Transfer*>(userp);
    const std::size_t n = size * nmemb;
    const std::string_view line(data, n);
    // A bare line closes one header block, and the code read here belongs to that block. For
    // example, with 100, then 302 with Location, then 200, only the 200 block sets headers_done. A
    // 302 without Location counts as final.
    if (line == "\r\n" || line == "\n") {
      long code = 0;
      Curl().curl_easy_getinfo(t->easy.get(), CURLINFO_RESPONSE_CODE, &code);
      const bool interim = code >= 100 && code < 200;
      // curl goes on to the target of a redirect; 304, 305 and 306 are answers of their own.
      const bool redirect =
          t->location && code >= 300 && code < 400 && code != 304 && code != 305 && code != 306;
      if (!interim && !redirect) t->headers_done = true;
      t->location = false;
    } else if (line.size() > 9 && ::strncasecmp(line.data(), "location:", 9) == 0) {
      t->location = true;
    }
    return n;
  }
};

HttpGet::HttpGet(std::unique_ptr<Transfer> transfer) : t_(std::move(transfer)) {}
HttpGet::~HttpGet() = default;

base::Result<std::unique_ptr<HttpGet>> HttpGet::New(const std::string& url,
                                                    std::chrono::milliseconds timeout,
                                                    const std::string& ca_file) {
  // The URL is parsed only to reject a malformed address up front, and the parsed handle is freed
  // at once.
  CURLU* parsed = Curl().curl_url();
  if (parsed == nullptr) return base::Errorf("parse {}: out of memory", base::Quote(url));
  const CURLUcode uc = Curl().curl_url_set(parsed, CURLUPART_URL, url.c_str(), 0);
  Curl().curl_url_cleanup(parsed);
  if (uc != CURLUE_OK) return base::Errorf("parse {}: {}", base::Quote(url), Curl().curl_url_strerror(uc));

  auto t = std::make_unique<Transfer>();
  t->url = url;
  t->easy = NewCurlRequest(url, timeout, ca_file);
  t->multi = Curl().curl_multi_init();
  if (!t->easy || t->multi == nullptr) {
    return base::Errorf("parse {}: cannot make a request", base::Quote(url));
  }
  CURL* c = t->easy.get();
  // curl writes its detailed message into errbuf, which TransferFailure prefers over the generic
  // text for the code.
  Curl().curl_easy_setopt(c, CURLOPT_ERRORBUFFER, t->errbuf);
  Curl().curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &Transfer::OnBody);
  Curl().curl_easy_setopt(c, CURLOPT_WRITEDATA, t.get());
  Curl().curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, &Transfer::OnHeader);
  Curl().curl_easy_setopt(c, CURLOPT_HEADERDATA, t.get());
  return std::unique_ptr<HttpGet>(new HttpGet(std::move(t)));
}

base::Error HttpGet::Start() {
  Transfer& t = *t_;
  if (!t.added) {
    if (Curl().curl_multi_add_handle(t.multi, t.easy.get()) != CURLM_OK) {
      return t.Failure("cannot start the request");
    }
    t.added = true;
  }
  TALVOR_RETURN_IF_ERROR(t.RunUntil([&] { return t.headers_done; }));
  // An error that comes after the headers is left for Read to report, so status and length stay
  // available.
  if (t.finished && t.result != CURLE_OK && !t.headers_done) return t.TransferFailure();
  Curl().curl_easy_getinfo(t.easy.get(), CURLINFO_RESPONSE_CODE, &status_);
  curl_off_t length = -1;
  if (Curl().curl_easy_getinfo(t.easy.get(), CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) == CURLE_OK &&
      length >= 0) {
    content_length_ = static_cast<std::int64_t>(length);
  }
  return {};
}

base::Result<std::size_t> HttpGet::Read(char* buf, std::size_t size) {
  Transfer& t = *t_;
  std::size_t filled = 0;
  while (filled < size) {
    if (const std::size_t avail = t.unread(); avail > 0) {
      const std::size_t n = std::min(avail, size - filled);
      std::memcpy(buf + filled, t.pending.data() + t.offset, n);
      t.offset += n;
      filled += n;
      continue;
    }
    if (t.paused) {
      // May hand the held-back chunk over at once.
      t.paused = false;
      const CURLcode rc = Curl().curl_easy_pause(t.easy.get(), CURLPAUSE_CONT);
      if (rc != CURLE_OK) return t.Failure(Curl().curl_easy_strerror(rc));
      continue;
    }
    // Returns what was copied before a failure. Example: asking for 100 bytes, 40 are copied and
    // then the transfer times out, so this returns 40. The next call finds nothing unread and
    // returns the timeout. A clean end returns 0.
    if (t.finished) {
      const bool short_body = t.result == CURLE_PARTIAL_FILE && content_length_ > 0;
      if (t.result == CURLE_OK || short_body || filled > 0) break;
      return t.TransferFailure();
    }
    // Returns as soon as bytes are buffered or OnBody has paused, both of which the loop above
    // handles.
    TALVOR_RETURN_IF_ERROR(t.RunUntil([&] { return t.unread() > 0 || t.paused; }));
  }
  return filled;
}

}  // namespace talvor::models
