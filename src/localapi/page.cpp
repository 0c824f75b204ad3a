/*
 * Injects the token as a window global through an inline script placed right after the first
 * "<head>", or at the very start of the page.
 */
#include "localapi/page.h"

#include "base/json.h"
#include "base/strings.h"

namespace talvor::localapi {

std::string PageWithToken(std::string_view page, std::string_view global, std::string_view token) {
  std::string script = "<script>window.";
  script += global;
  script += '=';
  base::json::AppendString(script, base::TrimSpace(token), true);
  script += ";</script>";
  std::string out;
  out.reserve(page.size() + script.size());
  const std::size_t head = page.find("<head>");
  if (head == std::string_view::npos) {
    out.append(script).append(page);
  } else {
    // 6 is the length of "<head>", so the script follows the tag.
    out.append(page.substr(0, head + 6)).append(script).append(page.substr(head + 6));
  }
  return out;
}

}  // namespace talvor::localapi
