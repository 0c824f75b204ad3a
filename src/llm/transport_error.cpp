/*
 * Maps a failed libcurl transfer, summarized in a CurlFailure, to an error whose text follows Go's
 * network-error wording and whose TransportError payload records a kind and the socket operation.
 * TransportReason picks the wording per CURLcode through Reason. RequestFailure then wraps any
 * reason with the method and the quoted URL, keeping the reason as its cause.
 */
#include "llm/transport_error.h"

#include "base/oserror.h"
#include "base/quote.h"
#include "base/strings.h"
#include "llm/http.h"
#include "models/curl_library.h"

namespace talvor::llm {
namespace {

// Every error here is built through this, so message, payload and optional cause stay together; op
// stays empty for failures not tied to one socket step.
base::Error Reason(std::string text, TransportKind kind, std::string op = {},
                   base::Error cause = {}) {
  return base::Error::Typed(std::move(text), TransportError{kind, std::move(op)},
                            std::move(cause));
}

std::string ErrnoOr(long code, std::string_view fallback) {
  // A nonzero OS errno wins; otherwise curl's own message is lowercased to match the errno style.
  if (code != 0) return base::ErrnoText(static_cast<int>(code));
  return base::ToLower(fallback);
}

// "read tcp 127.0.0.1:50000->127.0.0.1:8080", as net.OpError prints a connected socket.
std::string Socket(std::string_view op, const CurlFailure& f) {
  std::string s(op);
  s += " tcp ";
  if (!f.local.empty()) {
    s += f.local;
    s += "->";
  }
  s += f.remote;
  return s;
}

}  // namespace

base::Error DeadlineReason() {
  return Reason(kErrDeadlineExceeded.message(), TransportKind::kTimeout, {}, kErrDeadlineExceeded);
}

base::Error CanceledReason() {
  return Reason(kErrCanceled.message(), TransportKind::kCanceled, {}, kErrCanceled);
}

base::Error TransportReason(const CurlFailure& f) {
  switch (f.code) {
    // A curl timeout reads exactly like the caller's own deadline, with kErrDeadlineExceeded as
    // cause.
    case CURLE_OPERATION_TIMEDOUT:
      return DeadlineReason();
    case CURLE_COULDNT_RESOLVE_HOST:
      return Reason("dial tcp: lookup " + f.host + ": no such host", TransportKind::kNetwork,
                    "dial");
    case CURLE_COULDNT_CONNECT:
      return Reason("dial tcp " + f.remote + ": connect: " + ErrnoOr(f.os_errno, f.text),
                    TransportKind::kNetwork, "dial");
    case CURLE_SEND_ERROR:
      return Reason(Socket("write", f) + ": write: " + ErrnoOr(f.os_errno, f.text),
                    TransportKind::kNetwork, "write");
    case CURLE_RECV_ERROR:
      return Reason(Socket("read", f) + ": read: " + ErrnoOr(f.os_errno, f.text),
                    TransportKind::kNetwork, "read");
    case CURLE_GOT_NOTHING:
      // The server closed the connection without answering.
      return Reason("EOF", TransportKind::kOther);
    case CURLE_PARTIAL_FILE:
      return Reason("unexpected EOF", TransportKind::kOther);
    default:
      break;
  }
  std::string text = f.text;
  // Codes without a row use curl's text, or curl's generic wording for the code when the transfer
  // left none.
  if (text.empty()) text = models::Curl().curl_easy_strerror(static_cast<CURLcode>(f.code));
  return Reason(std::move(text), TransportKind::kOther);
}

base::Error RequestFailure(std::string_view method, std::string_view url,
                           const base::Error& reason) {
  std::string op;
  // The method is capitalized word-style, e.g. "POST" becomes "Post"; an empty method leaves op
  // empty, so the message starts with a space.
  if (!method.empty()) {
    op += method.front();
    op += base::ToLower(method.substr(1));
  }
  return base::Error::WithCause(op + " " + base::Quote(url) + ": " + reason.message(), reason);
}

}  // namespace talvor::llm
