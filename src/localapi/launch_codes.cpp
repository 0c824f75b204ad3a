/*
 * Issues and redeems one-time launch codes, kept in a mutex-guarded deque in issue order so that
 * the front is the oldest. Issue draws a random token and evicts the oldest code once four are
 * held. Spend first drops expired codes, then removes the matching code, so each code succeeds at
 * most once.
 */
#include "localapi/launch_codes.h"

#include <algorithm>

#include "base/strings.h"
#include "config/aead.h"
#include "config/base64.h"
#include "localapi/guards.h"

namespace talvor::localapi {

base::Result<std::string> NewToken() {
  auto bytes = config::RandomBytes(24);
  if (!bytes.ok()) return bytes.error();
  std::string text = config::Base64Encode(bytes.value());
  // Base64's + and / become - and _, giving URL-safe text; 24 bytes encode to exactly 32
  // characters, so no padding is left to strip.
  std::replace(text.begin(), text.end(), '+', '-');
  std::replace(text.begin(), text.end(), '/', '_');
  while (!text.empty() && text.back() == '=') text.pop_back();
  return text;
}

std::string_view LaunchCodeOf(std::string_view query) {
  for (std::string_view part : base::Split(query, "&")) {
    // Only the first launch= pair counts, and its value is returned raw, without percent-decoding.
    if (base::HasPrefix(part, "launch=")) return part.substr(7);
  }
  return {};
}

base::Result<std::string> LaunchCodes::Issue() {
  auto code = NewToken();
  if (!code.ok()) return code.error();
  std::lock_guard lock(mu_);
  // Dropping from the front evicts the oldest code before the fifth is added.
  if (codes_.size() >= kMaxLaunchCodes) codes_.pop_front();
  codes_.push_back({code.value(), clock_.Now()});
  return code;
}

bool LaunchCodes::Spend(std::string_view code) {
  const base::Time now = clock_.Now();
  std::lock_guard lock(mu_);
  // A code exactly 120 s old already counts as expired.
  std::erase_if(codes_, [&](const Code& c) { return now.Sub(c.issued) >= kLaunchCodeLifetime; });
  for (auto it = codes_.begin(); it != codes_.end(); ++it) {
    // The exact bytes: a code is not a header value, nothing is trimmed.
    if (it->value.size() == code.size() && TokenMatches(code, it->value) &&
        code.find_first_of(" \t\r\n") == std::string_view::npos) {
      codes_.erase(it);
      return true;
    }
  }
  return false;
}

}  // namespace talvor::localapi
