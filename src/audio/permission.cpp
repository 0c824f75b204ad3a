/*
 * Maps the platform's integer permission code to a status name and builds the request and ensure
 * decisions on that name, prompting the user only for an undetermined status.
 */
#include "audio/permission.h"

#include "proc/proc.h"

namespace talvor::audio {

PermissionStatus CurrentPermissionStatus(MicPlatform& platform) {
  switch (platform.PermissionStatus()) {
    case 1:
      return "authorized";
    case 2:
      return "denied";
    case 3:
      return "restricted";
    case 4:
      return "not_determined";
    default:
      return "unavailable";
  }
}

PermissionAnswer RequestPermission(MicPlatform& platform) {
  PermissionStatus status = CurrentPermissionStatus(platform);
  if (status == "authorized") return {true, {}};
  if (status == "denied") return {false, {}};
  if (status == "restricted") return {false, base::NewError("microphone access restricted")};
  // Only this branch prompts; it blocks in the platform until the user answers, and any answer
  // other than 1 counts as refused without an error.
  if (status == "not_determined") return {platform.RequestPermission() == 1, {}};
  return {false, base::NewError("microphone permission status unavailable")};
}

base::Error EnsurePermission(MicPlatform& platform) {
  PermissionStatus status = CurrentPermissionStatus(platform);
  if (status == "authorized") return {};
  if (status == "denied") return base::NewError("microphone access denied");
  if (status == "restricted") return base::NewError("microphone access restricted");
  if (status == "not_determined") {
    PermissionAnswer answer = RequestPermission(platform);
    // A refused prompt becomes the same error as an already denied status.
    if (answer.err) return answer.err;
    if (!answer.granted) return base::NewError("microphone access denied");
    return {};
  }
  return base::NewError("microphone permission status unavailable");
}

base::Error OpenMicrophoneSettings(proc::Runner& runner) {
  // Whatever error the runner gives back is returned unchanged.
  return proc::Start("open", {"x-apple.systempreferences:com.apple.preference.security?Privacy_Microphone"},
                     runner);
}

}  // namespace talvor::audio
