/*
 * Checks the router against a fixed table of seven routes. Each case serves one request and
 * compares the status, the handler that ran with its decoded path parameters, the Allow header and
 * the body. A second test checks that Patterns lists the routes in the order they were registered.
 * Every case builds a fresh router, so the calls vector holds only that request's handler call.
 */
#include "localapi/router.h"

#include <gtest/gtest.h>

namespace talvor::localapi {
namespace {

Router TestRouter(std::vector<std::string>& calls) {
  Router router;
  // record returns a handler that logs its name plus each path parameter as " key=value", so a
  // case can tell which route matched and what it captured. For example, DELETE /history/a%20b
  // logs "delete entry id=a b".
  auto record = [&calls](std::string name) {
    return [&calls, name](Request& r, Response& w) {
      std::string call = name;
      for (const auto& [k, v] : r.params) call += " " + k + "=" + v;
      calls.push_back(call);
      w.body = "ok";
    };
  };
  router.Handle("GET /", record("root"));
  router.Handle("GET /config", record("get config"));
  router.Handle("POST /config", record("post config"));
  router.Handle("DELETE /history", record("clear history"));
  router.Handle("DELETE /history/{id}", record("delete entry"));
  router.Handle("GET /history/{id}/compare", record("compare"));
  router.Handle("GET /navigation/consume", record("consume"));
  return router;
}

TEST(RouterTest, Routing) {
  struct Case {
    std::string method;
    std::string path;
    int want_status;
    std::string want_call;  // "" when no handler runs
    std::string want_allow;
    std::string want_body;
  };
  // The table pins the matching rules. HEAD falls back to the GET handler. A known path with
  // another method gets 405 and an Allow list that includes HEAD wherever GET is registered. A
  // trailing slash, a doubled slash or a percent-encoded literal segment gives 404, while a {id}
  // segment is matched and then decoded. DELETE /history/ with an empty id is 404.
  for (const Case& c : {
           Case{"GET", "/", 200, "root", "", "ok"},
           Case{"HEAD", "/", 200, "root", "", "ok"},
           Case{"GET", "/config", 200, "get config", "", "ok"},
           Case{"POST", "/config", 200, "post config", "", "ok"},
           Case{"PUT", "/config", 405, "", "GET, HEAD, POST", "Method Not Allowed\n"},
           Case{"DELETE", "/navigation/consume", 405, "", "GET, HEAD", "Method Not Allowed\n"},
           Case{"GET", "/config/", 404, "", "", "404 page not found\n"},
           Case{"GET", "/configx", 404, "", "", "404 page not found\n"},
           Case{"GET", "//config", 404, "", "", "404 page not found\n"},
           Case{"GET", "/c%6fnfig", 404, "", "", "404 page not found\n"},
           Case{"DELETE", "/history/a%20b", 200, "delete entry id=a b", "", "ok"},
           Case{"DELETE", "/history/", 404, "", "", "404 page not found\n"},
           Case{"GET", "/history/42/compare", 200, "compare id=42", "", "ok"},
           Case{"GET", "/history", 405, "", "DELETE", "Method Not Allowed\n"},
       }) {
    SCOPED_TRACE(c.method + " " + c.path);
    std::vector<std::string> calls;
    Router router = TestRouter(calls);
    Request r;
    r.method = c.method;
    r.path = c.path;
    Response w;
    router.Serve(r, w);
    EXPECT_EQ(w.status, c.want_status);
    // Exactly one call is expected when a handler runs, and none on 404 or 405.
    EXPECT_EQ(calls, c.want_call.empty() ? std::vector<std::string>{}
                                         : std::vector<std::string>{c.want_call});
    EXPECT_EQ(w.Header("Allow"), c.want_allow);
    EXPECT_EQ(w.body, c.want_body);
  }
}

TEST(RouterTest, PatternsInRegistrationOrder) {
  std::vector<std::string> calls;
  EXPECT_EQ(TestRouter(calls).Patterns(),
            (std::vector<std::string>{"GET /", "GET /config", "POST /config", "DELETE /history",
                                      "DELETE /history/{id}", "GET /history/{id}/compare",
                                      "GET /navigation/consume"}));
}

}  // namespace
}  // namespace talvor::localapi
