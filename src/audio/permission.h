#pragma once

// The microphone permission, and the system settings pane where the user grants it.

#include <string_view>

#include "audio/mic_platform.h"
#include "base/error.h"
#include "proc/runner.h"

namespace talvor::audio {

// "authorized", "denied", "restricted", "not_determined" or "unavailable".
using PermissionStatus = std::string_view;

PermissionStatus CurrentPermissionStatus(MicPlatform& platform = SystemMicPlatform());

struct PermissionAnswer {
  bool granted = false;
  base::Error err;
};

// Asks the user only when the status is not determined (blocking until they answer).
PermissionAnswer RequestPermission(MicPlatform& platform = SystemMicPlatform());

// Nil when the microphone may be used; asks first when the status is not determined.
base::Error EnsurePermission(MicPlatform& platform = SystemMicPlatform());

// Starts the system settings at the microphone privacy pane without waiting for it.
base::Error OpenMicrophoneSettings(proc::Runner& runner = proc::SystemRunner());

}  // namespace talvor::audio
