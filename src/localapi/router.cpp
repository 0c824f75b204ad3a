/*
 * Matches requests against routes in registration order, first by path and then by method. The
 * first route whose path and method both match runs. Routes that match only the path contribute
 * their methods to a 405 Allow header. The chosen route is matched twice: first without a request
 * to test the path, then with it to fill the decoded params, so a non-matching route never writes
 * params.
 */
#include "localapi/router.h"

#include <algorithm>
#include <cstdlib>
#include <set>

#include "base/strings.h"
#include "localapi/guards.h"

namespace talvor::localapi {
namespace {

bool IsWildcard(std::string_view segment) {
  // At least one character must sit between the braces, so "{}" stays a literal segment.
  return segment.size() > 2 && segment.front() == '{' && segment.back() == '}';
}

std::vector<std::string_view> Segments(std::string_view path) {
  // The root has no segments, so only a "/" pattern such as "GET /" matches it.
  if (path == "/") return {};
  return base::Split(path.substr(1), "/");
}

}  // namespace

void Router::Handle(std::string_view pattern, Handler handler) {
  const auto [method, path, found] = base::Cut(pattern, " ");
  // A pattern without a method, or with a path that does not start with "/", aborts at
  // registration.
  if (!found || path.empty() || path.front() != '/') std::abort();
  Route route{std::string(pattern), std::string(method), {}, std::move(handler)};
  for (std::string_view s : Segments(path)) route.segments.emplace_back(s);
  routes_.push_back(std::move(route));
}

bool Router::MatchPath(const Route& route, const std::vector<std::string_view>& segments,
                       Request* r) {
  if (route.segments.size() != segments.size()) return false;
  for (std::size_t i = 0; i < segments.size(); ++i) {
    const std::string& want = route.segments[i];
    if (IsWildcard(want)) {
      // An empty segment, as in "/items//x", never fills a wildcard.
      if (segments[i].empty()) return false;
    } else if (want != segments[i]) {
      return false;
    }
  }
  if (r) {
    for (std::size_t i = 0; i < segments.size(); ++i) {
      const std::string& want = route.segments[i];
      if (!IsWildcard(want)) continue;
      bool ok = false;
      // When PathUnescape reports failure, the raw segment is stored instead.
      std::string value = PathUnescape(segments[i], ok);
      r->params[want.substr(1, want.size() - 2)] = ok ? std::move(value) : std::string(segments[i]);
    }
  }
  return true;
}

void Router::Serve(Request& r, Response& w) const {
  const std::vector<std::string_view> segments = Segments(r.path);
  std::set<std::string> allowed;
  for (const Route& route : routes_) {
    if (!MatchPath(route, segments, nullptr)) continue;
    // A GET route serves HEAD, and its handler sees the method as HEAD.
    if (route.method == r.method || (route.method == "GET" && r.method == "HEAD")) {
      MatchPath(route, segments, &r);
      route.handler(r, w);
      return;
    }
    allowed.insert(route.method);
    // std::set sorts and removes duplicates, so Allow reads, for example, "GET, HEAD, POST".
    if (route.method == "GET") allowed.insert("HEAD");
  }
  if (allowed.empty()) {
    WriteError(w, 404, "404 page not found");
    return;
  }
  std::string allow;
  for (const std::string& m : allowed) {
    if (!allow.empty()) allow += ", ";
    allow += m;
  }
  w.SetHeader("Allow", allow);
  WriteError(w, 405, "Method Not Allowed");
}

std::vector<std::string> Router::Patterns() const {
  std::vector<std::string> out;
  out.reserve(routes_.size());
  for (const Route& route : routes_) out.push_back(route.pattern);
  return out;
}

}  // namespace talvor::localapi
