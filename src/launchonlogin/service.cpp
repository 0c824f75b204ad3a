/*
 * Decides and changes whether the application opens at login. Status joins three readings taken up
 * front (the bundle holding the running executable, the system's integer status and the legacy
 * LaunchAgent file) into a State with one message for the user. SetEnabled acts on the integer
 * status by registering, unregistering, or both for a stale item, then removes the legacy file and
 * ends in Verify, which rereads Status and compares it with the request. Its failure paths go
 * through StatusWithMessage, so the returned State is reread after the attempt with only the
 * message replaced.
 */
#include "launchonlogin/service.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "base/filepath.h"
#include "base/oserror.h"
#include "base/strings.h"
#include "base/xml_tokens.h"
#include "store/read_file.h"

namespace talvor::launchonlogin {
namespace {

namespace fp = base::filepath;

constexpr std::string_view kMsgCannotRead = "macOS could not read the Login Items state.";

bool EndsWith(std::string_view s, std::string_view suffix) {
  return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

// The kind becomes the payload, while err's text stays the outcome's text and err stays its cause.
Outcome Fail(State state, ErrorKind kind, base::Error err) { return Outcome{std::move(state), NewError(kind, std::move(err))}; }

}  // namespace

base::Result<std::string> AppBundlePathForExecutable(std::string_view executable) {
  // Cleaning first folds steps such as "MacOS/../MacOS", so the component compare below sees plain
  // names.
  const std::string clean = fp::Clean(executable);
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  for (;;) {
    std::size_t slash = clean.find('/', start);
    parts.push_back(std::string_view(clean).substr(start, slash == std::string::npos ? std::string::npos : slash - start));
    if (slash == std::string::npos) break;
    start = slash + 1;
  }
  // Scanning from the end picks the innermost bundle: for
  // "/A.app/Contents/Resources/B.app/Contents/MacOS/b" the match at B.app is found before A.app.
  for (std::size_t i = parts.size(); i-- > 0;) {
    const std::string_view p = parts[i];
    if (p.size() > 3 && EndsWith(p, ".app") && i + 2 < parts.size() && parts[i + 1] == "Contents" &&
        parts[i + 2] == "MacOS") {
      std::string out;
      // Starts at 1 to skip the empty piece before the leading slash, then rejoins parts 1 through
      // i, e.g. "/Applications/Talvor.app".
      for (std::size_t k = 1; k <= i; ++k) {
        out += "/";
        out += parts[k];
      }
      return out;
    }
  }
  return base::NewError("Launch on login requires running from a packaged .app");
}

base::Result<std::string> ParseRegisteredAppPath(std::string_view plist) {
  base::xml::TokenReader reader(plist);
  for (;;) {
    auto tok = reader.Next();
    if (!tok.ok()) return tok.error();
    // End of input without a match is not an error: the result is empty, which SamePath never
    // treats as equal to anything.
    if (!tok->has_value()) return std::string();
    const base::xml::Token& t = **tok;
    // Only <string> elements are read; keys, arrays and other tags are passed over, so a Label
    // string not ending in ".app" is skipped.
    if (t.kind != base::xml::TokenKind::kStartElement || t.name != "string") continue;
    auto text = reader.ReadElementText();
    if (!text.ok()) return text.error();
    if (EndsWith(*text, ".app")) return *text;
  }
}

bool SamePath(std::string_view a, std::string_view b) {
  // An empty path equals nothing, so a legacy file naming no bundle reads as another copy.
  if (a.empty() || b.empty()) return false;
  auto norm = [](std::string_view p) {
    auto abs = fp::Abs(p);
    return fp::Clean(abs.ok() ? std::string_view(*abs) : p);
  };
  return norm(a) == norm(b);
}

bool IsOperationNotAllowed(const base::Error& err) {
  if (!err) return false;
  // Lower-casing lets "Operation Not Permitted" match; any of the phrases anywhere in the text
  // counts.
  const std::string text = base::ToLower(err.message());
  for (std::string_view needle :
       {"operation not permitted", "operation not allowed", "permission denied", "not authorized"}) {
    if (text.find(needle) != std::string::npos) return true;
  }
  return false;
}

std::string ServiceManagementErrorText(std::string_view domain, long code, std::string_view description,
                                       std::string_view failure_reason) {
  // For example ("D", 7, "desc", "reason") gives "D code 7: desc: reason"; an empty part drops its
  // ": " as well.
  std::string text = std::string(domain) + " code " + std::to_string(code);
  if (!description.empty()) text += ": " + std::string(description);
  if (!failure_reason.empty()) text += ": " + std::string(failure_reason);
  return text;
}

base::Result<std::string> Service::CurrentAppPath() const {
  auto exe = executable();
  if (!exe.ok()) return base::Errorf("locate current executable: {}", exe.error());
  return AppBundlePathForExecutable(*exe);
}

base::Result<std::string> Service::LegacyLaunchAgentPath() const {
  auto home = home_dir();
  if (!home.ok()) {
    // Marked unsupported here; Status wraps it again as an API error, so this kind survives only
    // as the cause.
    return NewError(ErrorKind::kUnsupported, base::Errorf("locate home directory: {}", home.error()));
  }
  return fp::Join({*home, "Library", "LaunchAgents", kLegacyFileName});
}

Service::Legacy Service::LegacyRegisteredAppPath() const {
  Legacy out;
  auto path = LegacyLaunchAgentPath();
  if (!path.ok()) {
    out.err = path.error();
    return out;
  }
  auto data = store::ReadFile(*path);
  if (!data.ok()) {
    // A missing file gives no error, and exists stays false.
    if (!base::IsNotExist(data.error())) out.err = data.error();
    return out;
  }
  // Set before parsing, so a malformed file is reported as existing together with its parse error.
  out.exists = true;
  auto registered = ParseRegisteredAppPath(*data);
  if (!registered.ok()) {
    out.err = registered.error();
    return out;
  }
  out.path = std::move(*registered);
  return out;
}

Outcome Service::Status() const {
  // All three readings happen before any check, so the system status is queried even when the app
  // is not in a bundle.
  auto app = CurrentAppPath();
  auto st = status();
  Legacy legacy = LegacyRegisteredAppPath();

  // A legacy failure wins over every other problem and leaves every other field at its default.
  if (legacy.err) {
    State s;
    s.message = "Talvor could not inspect the old startup entry.";
    return Fail(std::move(s), ErrorKind::kAPI, legacy.err);
  }
  // Running outside a bundle is not an error: the outcome carries only the reason as its message,
  // with supported false.
  if (!app.ok()) {
    State s;
    s.message = app.error().message();
    return Outcome{std::move(s), {}};
  }
  if (!st.ok()) {
    State s;
    s.app_path = *app;
    // Both paths name the current app, although the system could not confirm any registration.
    s.registered_path = *app;
    s.message = std::string(kMsgCannotRead);
    return Fail(std::move(s), ErrorKind::kAPI, st.error());
  }
  const int status_value = *st;
  // Values 1, 2 and 3 count as registered; 0 and any other value, such as 9, do not.
  const bool registered = status_value == kEnabled || status_value == kRequiresApproval || status_value == kNotFound;
  State s;
  s.supported = true;
  s.app_path = *app;
  // The legacy file matters only while the system has no item; otherwise the system item decides.
  // matches_current_app stays false here even when the paths agree, and registered_path is empty
  // when the file names no bundle.
  if (!registered && legacy.exists) {
    s.registered = true;
    s.registered_path = legacy.path;
    s.message = SamePath(legacy.path, *app)
                    ? "Launch on login is still using the legacy startup entry. Turn it on again to move it to "
                      "macOS Login Items."
                    : "Launch on login is registered for a different app copy. Turn it on again to update it.";
    return Outcome{std::move(s), {}};
  }
  s.enabled = status_value == kEnabled;
  s.registered = registered;
  // The system item is taken as this app's, so the match equals registered.
  s.matches_current_app = registered;
  if (registered) s.registered_path = *app;
  switch (status_value) {
    case kEnabled:
      s.message = "Talvor will open automatically when you log in.";
      break;
    case kRequiresApproval:
      s.message = "Talvor is registered in Login Items but needs approval in System Settings.";
      break;
    case kNotFound:
      s.message =
          "Talvor is registered in Login Items, but macOS cannot find the app bundle. Turn it on again to refresh it.";
      break;
    default:
      s.message = "Talvor will not open automatically when you log in.";
      break;
  }
  return Outcome{std::move(s), {}};
}

Outcome Service::StatusWithMessage(ErrorKind kind, base::Error err, std::string message) const {
  // Rereads the state so it reflects the system after the failed step; the reread's own error is
  // dropped in favour of err.
  Outcome fresh = Status();
  fresh.state.message = std::move(message);
  return Fail(std::move(fresh.state), kind, std::move(err));
}

Outcome Service::Verify(bool want) const {
  Outcome fresh = Status();
  if (fresh.err) return fresh;
  // Wanted on but registered without being enabled is a permission error whose text is the state's
  // message. This covers pending approval, the stale status 3 and a legacy entry.
  if (want && fresh.state.registered && !fresh.state.enabled) {
    base::Error err = base::NewError(fresh.state.message);
    return Fail(std::move(fresh.state), ErrorKind::kPermission, std::move(err));
  }
  if (fresh.state.enabled == want) return fresh;
  return Fail(std::move(fresh.state), ErrorKind::kMismatch, base::NewError("login item state mismatch after update"));
}

base::Error Service::RemoveLegacyLaunchAgent() const {
  auto path = LegacyLaunchAgentPath();
  if (!path.ok()) return path.error();
  auto exists = base::PathExists(*path);
  if (!exists.ok()) return exists.error();
  if (*exists) {
    // Unloading an agent that is not loaded fails; only the file matters.
    (void)run("launchctl", {"bootout", "gui/" + std::to_string(::getuid()), *path});
  }
  // ENOENT counts as success, so a file already gone, or removed between the check and here, is
  // fine.
  if (::unlink(path->c_str()) != 0 && errno != ENOENT) return base::PathError("remove", *path, errno);
  return {};
}

Outcome Service::SetEnabled(bool enabled) const {
  auto app = CurrentAppPath();
  if (!app.ok()) {
    Outcome fresh = Status();
    return Fail(std::move(fresh.state), ErrorKind::kUnsupported, app.error());
  }
  auto st = status();
  if (!st.ok()) {
    return StatusWithMessage(ErrorKind::kAPI, base::Errorf("inspect Login Item: {}", st.error()),
                             std::string(kMsgCannotRead));
  }
  int status_value = *st;

  if (enabled) {
    // A stale item (3) is unregistered first and, once that succeeds, handled as unregistered so
    // the next block registers it anew.
    if (status_value == kNotFound) {
      if (base::Error err = unregister_app()) {
        if (IsOperationNotAllowed(err)) {
          open_login_items();
          return StatusWithMessage(ErrorKind::kManual, base::Errorf("refresh Login Item: {}", err),
                                   "macOS blocked automatic cleanup of a stale Login Item. Remove the existing "
                                   "Talvor entry in System Settings > General > Login Items, then turn Launch "
                                   "on Login on again.");
        }
        return StatusWithMessage(ErrorKind::kAPI, base::Errorf("refresh Login Item: {}", err),
                                 "macOS could not refresh the Login Items entry.");
      }
      status_value = kNotRegistered;
    }
    // Status 1 or 2 already has an item, so nothing is registered; Verify later turns 2 into a
    // permission error.
    if (status_value == kNotRegistered) {
      if (base::Error err = register_app()) {
        if (IsOperationNotAllowed(err)) {
          open_login_items();
          return StatusWithMessage(ErrorKind::kManual,
                                   base::Errorf("macOS blocked automatic Login Items registration: {}", err),
                                   "macOS blocked automatic setup. Add Talvor in System Settings > General > "
                                   "Login Items.");
        }
        return StatusWithMessage(ErrorKind::kAPI, base::Errorf("register Login Item: {}", err),
                                 "macOS could not add Talvor to Login Items.");
      }
    }
    // The legacy file is removed only after the system item is in place, so a failed registration
    // leaves it.
    if (base::Error err = RemoveLegacyLaunchAgent()) {
      return StatusWithMessage(ErrorKind::kPermission, base::Errorf("remove legacy startup entry: {}", err),
                               "Talvor was added to Login Items, but the old startup entry could not be removed.");
    }
    return Verify(true);
  }

  // Every value except 0, unknown ones included, is unregistered.
  if (status_value != kNotRegistered) {
    if (base::Error err = unregister_app()) {
      if (IsOperationNotAllowed(err)) {
        open_login_items();
        return StatusWithMessage(ErrorKind::kManual, base::Errorf("unregister Login Item: {}", err),
                                 "macOS blocked removing Talvor from Login Items. Remove the existing Talvor "
                                 "entry in System Settings > General > Login Items.");
      }
      return StatusWithMessage(ErrorKind::kAPI, base::Errorf("unregister Login Item: {}", err),
                               "macOS could not remove Talvor from Login Items.");
    }
  }
  if (base::Error err = RemoveLegacyLaunchAgent()) {
    return StatusWithMessage(ErrorKind::kPermission, base::Errorf("remove legacy startup entry: {}", err),
                             "The old startup entry could not be removed.");
  }
  return Verify(false);
}

}  // namespace talvor::launchonlogin
