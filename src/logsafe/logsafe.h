#pragma once

// Log-safe texts: what may be written to the log about values that could reveal what the user
// said, typed or stored. A text becomes a short hash with its length, a path a short hash with
// its extension, an error its safe message or the name of its kind. Pure functions; any thread.

#include <cstdint>
#include <string>
#include <string_view>

#include "base/error.h"

namespace talvor::logsafe {

// Payload of an error whose log-safe text is known. Make one with NewSafeError.
struct SafeError {
  std::string safe_message;
  const std::string& SafeLogMessage() const { return safe_message; }
};

// An error with text `message` whose log line shows only `safe_message`.
base::Error NewSafeError(std::string message, std::string safe_message);

// Payload returned by the LLM clients for a non-success HTTP status, so that no response body
// reaches a log. It is a safe error: its text and its log text are the same.
struct HTTPStatusError {
  std::string provider;
  std::int64_t status_code = 0;

  // "<provider>: API error status <code>", the provider trimmed, "http" when blank.
  std::string Error() const;
  std::string SafeLogMessage() const { return Error(); }
};

base::Error NewHTTPStatusError(std::string provider, std::int64_t status_code);

// "empty" for a blank text; else "label:<hash> len:<bytes>" of the trimmed text.
std::string Label(std::string_view text);

// "empty" for a blank path; else "path:<hash> ext:<ext>" (or "path:<hash>" without extension),
// hashing the cleaned trimmed path; the extension, lower-cased, comes from the trimmed path.
std::string Path(std::string_view path);

// Identifiers are not secret: the trimmed text, or "empty".
std::string ID(std::string_view id);
std::string IntID(std::int64_t id);

// "" for nil; the safe message of the first safe error in the chain; else the error's text.
std::string Error(const base::Error& err);

// "" for nil; the safe message of the first safe error in the chain; else "error_type:<kind>".
// Never the error's text.
std::string ErrorSummary(const base::Error& err);

}  // namespace talvor::logsafe
