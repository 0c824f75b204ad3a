/*
 * Builds log-safe texts: typed error payloads that carry a text fit for the log, short SHA-256
 * labels for user text and paths, and summaries of error chains. The summaries prefer a safe
 * message over the raw text. Error and ErrorSummary walk the cause chain from the outermost error
 * and take the first node that itself holds an HTTPStatusError or SafeError payload.
 */
#include "logsafe/logsafe.h"


#include <optional>

#include "base/filepath.h"
#include "base/hash.h"
#include "base/oserror.h"
#include "base/strings.h"

namespace talvor::logsafe {
namespace {

// First 12 hexadecimal digits of the SHA-256 of the text.
std::string ShortHash(std::string_view text) { return base::Sha256Hex(text).substr(0, 12); }

// The payload of type T held by this node itself, not by one of its causes.
template <class T>
const T* OwnPayload(const base::Error& node) {
  // If As finds the same object on the cause, the payload belongs to a deeper node, and this node
  // is treated as holding none.
  const T* p = base::As<T>(node);
  if (p == nullptr || p == base::As<T>(node.cause())) return nullptr;
  return p;
}

std::optional<std::string> FirstSafeMessage(const base::Error& err) {
  // Within one node an HTTPStatusError is checked before a SafeError, and an outer node's safe
  // message wins over any deeper one.
  for (base::Error e = err; e; e = e.cause()) {
    if (const auto* h = OwnPayload<HTTPStatusError>(e)) return h->SafeLogMessage();
    if (const auto* s = OwnPayload<SafeError>(e)) return s->SafeLogMessage();
  }
  return std::nullopt;
}

}  // namespace

base::Error NewSafeError(std::string message, std::string safe_message) {
  return base::Error::Typed(std::move(message), SafeError{std::move(safe_message)});
}

std::string HTTPStatusError::Error() const {
  std::string_view name = base::TrimSpace(provider);
  if (name.empty()) name = "http";
  std::string text(name);
  text.append(": API error status ").append(std::to_string(status_code));
  return text;
}

base::Error NewHTTPStatusError(std::string provider, std::int64_t status_code) {
  HTTPStatusError payload{std::move(provider), status_code};
  // The text is computed from the payload before the payload moves, so message and SafeLogMessage
  // agree. For example, provider " openai " and 500 give "openai: API error status 500".
  std::string text = payload.Error();
  return base::Error::Typed(std::move(text), std::move(payload));
}

std::string Label(std::string_view text) {
  std::string_view trimmed = base::TrimSpace(text);
  if (trimmed.empty()) return "empty";
  // The length counts bytes of the trimmed text, not characters: "hé" gives len:3.
  return "label:" + ShortHash(trimmed) + " len:" + std::to_string(trimmed.size());
}

std::string Path(std::string_view path) {
  std::string_view trimmed = base::TrimSpace(path);
  if (trimmed.empty()) return "empty";
  // Hashing the cleaned path makes "/a//b/./c" and "/a/b/c" share a hash. The extension is taken
  // from the trimmed path and lower-cased, but the hash keeps the original case.
  std::string out = "path:" + ShortHash(base::filepath::Clean(trimmed));
  std::string ext = base::filepath::Ext(trimmed);
  if (!ext.empty()) out.append(" ext:").append(base::ToLower(ext));
  return out;
}

std::string ID(std::string_view id) {
  std::string_view trimmed = base::TrimSpace(id);
  return trimmed.empty() ? "empty" : std::string(trimmed);
}

std::string IntID(std::int64_t id) { return std::to_string(id); }

std::string Error(const base::Error& err) {
  if (!err) return "";
  if (auto safe = FirstSafeMessage(err)) return *std::move(safe);
  return err.message();
}

std::string ErrorSummary(const base::Error& err) {
  if (!err) return "";
  if (auto safe = FirstSafeMessage(err)) return *std::move(safe);
  // The kind of the outermost error, as Go's %T names it; never its text.
  if (OwnPayload<base::SysError>(err)) return "error_type:base.SysError";
  // An error with any cause is reported as a wrap unless it holds a SysError payload of its own.
  if (err.cause()) return "error_type:base.wrapError";
  return "error_type:base.Error";
}

}  // namespace talvor::logsafe
