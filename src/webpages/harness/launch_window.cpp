/*
 * Settings window for the harness that works through launch files. Open asks issue_ for a launch
 * code and builds a page that redirects at once to <url>/?launch=<code>, adding #section=<section>
 * when one is given. It writes that page as settings-<n>.html in dir_ and records the call; Close
 * only records. One mutex guards the counter, the last file and the call list.
 */
#include "launch_window.h"

#include "base/strings.h"
#include "store/private_files.h"

namespace talvor::webharness {

LaunchWindow::LaunchWindow(std::string dir, std::function<base::Result<std::string>()> issue)
    : dir_(std::move(dir)), issue_(std::move(issue)) {}

base::Error LaunchWindow::Open(std::string_view url, std::string_view, std::string_view section) {
  auto code = issue_();
  // A failed code returns before any file is written or call recorded; the token argument is not
  // used.
  if (!code.ok()) return code.error();
  std::string target = std::string(url) + "/?launch=" + *code;
  if (!section.empty()) target += "#section=" + std::string(section);
  const std::string page =
      "<!doctype html>\n<html><head><meta charset=\"utf-8\">\n"
      "<meta name=\"referrer\" content=\"no-referrer\">\n"
      "<meta http-equiv=\"refresh\" content=\"0;url=" + target + "\">\n"
      "</head><body><a href=\"" + target + "\">Open Talvor Settings</a></body></html>\n";
  if (base::Error err = store::EnsurePrivateDir(dir_)) return err;
  std::lock_guard lock(mu_);
  // The counter rises under the lock even when the write below fails, so numbers can skip; a first
  // successful Open writes settings-1.html.
  const std::string path = dir_ + "/settings-" + std::to_string(++seq_) + ".html";
  if (base::Error err = store::WritePrivateFile(path, page)) return err;
  last_file_ = path;
  base::json::Value call = base::json::Value::object();
  call["call"] = "open";
  call["section"] = std::string(section);
  calls_.push_back(std::move(call));
  return {};
}

void LaunchWindow::Close() {
  std::lock_guard lock(mu_);
  base::json::Value call = base::json::Value::object();
  call["call"] = "close";
  calls_.push_back(std::move(call));
}

std::string LaunchWindow::LastLaunchFile() const {
  std::lock_guard lock(mu_);
  return last_file_;
}

std::vector<base::json::Value> LaunchWindow::Calls() const {
  std::lock_guard lock(mu_);
  return calls_;
}

}  // namespace talvor::webharness
