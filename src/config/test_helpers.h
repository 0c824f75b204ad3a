#pragma once

// Small builders and readers shared by this package's tests.

#include <string>
#include <utility>
#include <vector>

#include "base/error.h"
#include "base/result.h"
#include "mode/mode.h"

namespace talvor::config::test {

inline mode::AppBinding App(std::string bundle_id, std::string url_pattern = "") {
  mode::AppBinding a;
  a.bundle_id = std::move(bundle_id);
  a.url_pattern = std::move(url_pattern);
  return a;
}

inline std::vector<std::string> ModeIDs(const std::vector<mode::Mode>& modes) {
  std::vector<std::string> out;
  for (const mode::Mode& m : modes) out.push_back(m.id);
  return out;
}

// The error's text, "" for success.
inline std::string ErrorText(const base::Error& err) { return err ? err.message() : ""; }
template <class T>
std::string ErrorText(const base::Result<T>& r) {
  return r.ok() ? "" : r.error().message();
}

}  // namespace talvor::config::test
