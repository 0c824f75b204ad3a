#pragma once

// URLs as Go's net/url parses and writes them: the same fields, the same escaping rules and the
// same error texts ("parse \"http://a b.com/\": invalid character \" \" in host name").

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/result.h"

namespace talvor::base {

// Payload of every ParseURL error (url.Error): the operation ("parse") and the URL text. The
// underlying reason is the wrapped cause.
struct URLError {
  std::string op;
  std::string url;
};

// url.Userinfo. `present` stands for a non-nil *Userinfo: "http://@host" has one, empty.
struct Userinfo {
  std::string username;
  std::string password;
  bool password_set = false;
  bool present = false;

  // "user" or "user:password", each escaped for the user-info part.
  std::string String() const;
};

// url.Values: keys sorted bytewise, each with its values in the order they were added.
class Values {
 public:
  using Map = std::map<std::string, std::vector<std::string>, std::less<>>;

  // The first value for key, or "".
  std::string Get(std::string_view key) const;
  // Every value for key; empty when absent.
  const std::vector<std::string>& All(std::string_view key) const;
  bool Has(std::string_view key) const { return map_.find(key) != map_.end(); }
  void Set(std::string_view key, std::string value);
  void Add(std::string_view key, std::string value);
  void Del(std::string_view key);

  // "k=v&k=w&l=x", keys sorted, both sides QueryEscaped; "" when empty.
  std::string Encode() const;

  bool empty() const { return map_.empty(); }
  std::size_t size() const { return map_.size(); }
  Map::const_iterator begin() const { return map_.begin(); }
  Map::const_iterator end() const { return map_.end(); }
  const Map& map() const { return map_; }

 private:
  Map map_;
};

// url.URL. The general form is [scheme:][//[userinfo@]host][/]path[?query][#fragment]; a URL
// whose scheme is followed by something other than "/" is opaque: scheme:opaque[?query][#fragment].
struct URL {
  std::string scheme;  // lower-cased
  std::string opaque;  // encoded opaque data
  Userinfo user;
  std::string host;          // host or host:port, IPv6 literals in brackets, unescaped
  std::string path;          // unescaped
  std::string raw_path;      // the encoded path when it differs from the default encoding of path
  bool omit_host = false;    // "scheme:/path": write no empty "//"
  bool force_query = false;  // a '?' with nothing after it
  std::string raw_query;     // encoded, without '?'
  std::string fragment;      // unescaped, without '#'
  std::string raw_fragment;  // the encoded fragment when it differs from the default encoding

  // The URL written back; what Parse read comes back out (passwords included).
  std::string String() const;
  // String with any password replaced by "xxxxx".
  std::string Redacted() const;
  // The host without port and brackets ("::1" for "[::1]:8080").
  std::string Hostname() const;
  // The port without ':', or "".
  std::string Port() const;
  // raw_path when it is a valid encoding of path, otherwise path escaped.
  std::string EscapedPath() const;
  std::string EscapedFragment() const;
  // The encoded path?query (or opaque?query) for an HTTP request line.
  std::string RequestURI() const;
  // The query parsed as ParseQuery does, malformed pairs dropped.
  Values Query() const;
  // Whether the URL has a scheme.
  bool IsAbs() const { return !scheme.empty(); }
  // ref resolved against this URL as a base (RFC 3986 section 5.2).
  URL ResolveReference(const URL& ref) const;
};

// url.Parse. The fragment is split off at the first '#'. Errors carry a URLError payload.
Result<URL> ParseURL(std::string_view raw);

// url.ParseQuery. Pairs separated by '&'; a pair with ';' is refused ("invalid semicolon
// separator in query"), as is a bad escape. Go returns the pairs it could read together with the
// error; here those are what URL::Query gives.
Result<Values> ParseQuery(std::string_view query);

// Escaping for a query component (' ' as '+') and for a path segment ('/' escaped).
std::string QueryEscape(std::string_view s);
std::string PathEscape(std::string_view s);
// The inverses; "invalid URL escape \"%zz\"" on a malformed escape.
Result<std::string> QueryUnescape(std::string_view s);
Result<std::string> PathUnescape(std::string_view s);

}  // namespace talvor::base
