/*
 * Opens the settings or onboarding page as a browser tab through a launch file. The issuer
 * registered for the window kind gives a one-time URL, and a section is added to it as a fragment.
 * A private HTML file that redirects to the URL is written under a random name and handed to the
 * system opener. Stale launch files are swept when the backend starts and before each write.
 */
#include "windowing/browser_windows.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <openssl/rand.h>

#include <ctime>

#include "base/filepath.h"
#include "base/log.h"
#include "base/oserror.h"
#include "base/strings.h"
#include "base/url.h"
#include "proc/proc.h"
#include "store/private_files.h"

namespace talvor::windowing {
namespace {

std::string_view Prefix(WindowKind kind) {
  return kind == WindowKind::kSettings ? "settings-" : "onboarding-";
}

// The URL goes inside double-quoted attributes. Quotes and angle brackets are escaped so they
// cannot end the attribute or start a tag.
std::string HTMLEscape(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (char c : s) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#39;"; break;
      default: out += c;
    }
  }
  return out;
}

// Only names of this shape are ever swept, so other files in the directory stay.
bool IsLaunchFileName(std::string_view name) {
  return (base::HasPrefix(name, "settings-") || base::HasPrefix(name, "onboarding-")) &&
         base::HasSuffix(name, ".html");
}

base::Result<std::string> RandomHex(std::size_t n) {
  std::string bytes(n, '\0');
  if (RAND_bytes(reinterpret_cast<unsigned char*>(bytes.data()), static_cast<int>(n)) != 1) {
    return base::NewError("secure random source failed");
  }
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  for (unsigned char c : bytes) {
    // Two hex digits per byte, high nibble first, so 12 bytes give 24 characters.
    out += kHex[c >> 4];
    out += kHex[c & 15];
  }
  return out;
}

}  // namespace

std::string LaunchFileHTML(std::string_view launch_url) {
  const std::string u = HTMLEscape(launch_url);
  return "<!doctype html>\n<html>\n<head>\n<meta charset=\"utf-8\">\n"
         "<meta name=\"referrer\" content=\"no-referrer\">\n"
         "<meta http-equiv=\"refresh\" content=\"0;url=" + u + "\">\n"
         "<title>Talvor</title>\n</head>\n<body>\n<p><a href=\"" + u +
         "\">Open Talvor</a></p>\n</body>\n</html>\n";
}

void SweepLaunchFiles(const std::string& dir) {
  DIR* d = ::opendir(dir.c_str());
  if (!d) return;
  const std::time_t now = std::time(nullptr);
  // The lifetime converted to seconds, the unit of st_mtime: 120.
  const std::time_t lifetime = static_cast<std::time_t>(kLaunchFileLifetime.ns / base::kSecond.ns);
  while (dirent* e = ::readdir(d)) {
    if (!IsLaunchFileName(e->d_name)) continue;
    struct stat st {};
    // The entry itself is examined, not a symlink's target. An entry that cannot be examined is
    // left in place.
    if (::fstatat(::dirfd(d), e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    // Only files strictly older than the lifetime go; a file exactly 120 s old stays until a later
    // sweep.
    if (now - st.st_mtime > lifetime) ::unlinkat(::dirfd(d), e->d_name, 0);
  }
  ::closedir(d);
}

BrowserWindowBackend::BrowserWindowBackend(std::string data_dir, proc::Runner& runner)
    : launch_dir_(base::filepath::Join(data_dir, "launch")), runner_(runner) {
  SweepLaunchFiles(launch_dir_);
}

void BrowserWindowBackend::SetLaunchIssuer(WindowKind kind, LaunchIssuer issuer) {
  std::lock_guard lock(mu_);
  issuers_[kind] = std::move(issuer);
}

void BrowserWindowBackend::Load(WindowKind kind, const LoadRequest& request) {
  // Opening reports nothing to its caller; the launch URL itself is never logged.
  if (base::Error err = OpenTab(kind, request.section)) {
    base::Logf("windowing: open {}window: {}", Prefix(kind), err);
  }
}

base::Error BrowserWindowBackend::OpenTab(WindowKind kind, std::string_view section) {
  LaunchIssuer issuer;
  {
    std::lock_guard lock(mu_);
    auto it = issuers_.find(kind);
    // The issuer is copied and then called after the lock is released, so it runs without mu_
    // held.
    if (it != issuers_.end()) issuer = it->second;
  }
  if (!issuer) return base::NewError("no launch link available");
  auto url = issuer();
  if (!url.ok()) return base::Wrap(url.error(), "launch link");
  std::string target = std::move(url).value();
  // Example: section "history" gives "...?launch=code2#section=history".
  if (!section.empty()) target += "#section=" + base::QueryEscape(section);

  if (base::Error err = store::EnsurePrivateDir(launch_dir_)) return err;
  SweepLaunchFiles(launch_dir_);
  auto suffix = RandomHex(12);
  if (!suffix.ok()) return suffix.error();
  const std::string path =
      base::filepath::Join(launch_dir_, std::string(Prefix(kind)) + suffix.value() + ".html");
  TALVOR_RETURN_IF_ERROR(
      store::WriteNewFile(path, LaunchFileHTML(target), store::kPrivateFileMode, /*sync=*/true));
  // Only the file's path goes on the command line; the launch URL stays inside the private file.
  return proc::Start("open", {path}, runner_);
}

}  // namespace talvor::windowing
