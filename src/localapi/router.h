#pragma once

// The route table of a loopback service: patterns "METHOD /path/{name}" matched segment by
// segment on the raw path; a {name} matches one non-empty segment and is decoded after
// matching; literal segments compare raw, so an escape never reaches a route its text would
// not. A GET pattern answers HEAD too. "GET /" matches the root only.

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "localapi/http_types.h"

namespace talvor::localapi {

using Handler = std::function<void(Request&, Response&)>;

class Router {
 public:
  // Patterns are registered once, before serving; a malformed one is a programming error.
  void Handle(std::string_view pattern, Handler handler);

  // Routes the request: the handler runs with its params filled; no path match answers 404
  // "404 page not found"; a path served for other methods 405 "Method Not Allowed" with Allow.
  void Serve(Request& r, Response& w) const;

  // The patterns in registration order.
  std::vector<std::string> Patterns() const;

 private:
  struct Route {
    std::string pattern;
    std::string method;
    std::vector<std::string> segments;  // "{name}" for a wildcard
    Handler handler;
  };
  static bool MatchPath(const Route& route, const std::vector<std::string_view>& segments,
                        Request* r);

  std::vector<Route> routes_;
};

}  // namespace talvor::localapi
