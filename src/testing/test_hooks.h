#pragma once

// The environment switches of a test-hook build of the real binary:
//   TALVOR_TEST_RECOGNISER=<file>  the scripted recogniser bridge with the answers in that file;
//   TALVOR_TEST_RECORD_DIR=<dir>   the clipboard, notification and haptic layers append one JSON
//                                  line per call to clipboard.jsonl, notifications.jsonl and
//                                  haptics.jsonl in that folder;
//   TALVOR_TEST_MODEL_BASE_URL=<url> catalog downloads come from <url>/<file name>; an http
//                                  address on a loopback host only.
// Unset, the build's own layers stay.

#include "base/error.h"

namespace talvor::testing {

inline constexpr char kRecogniserEnv[] = "TALVOR_TEST_RECOGNISER";
inline constexpr char kRecordDirEnv[] = "TALVOR_TEST_RECORD_DIR";
inline constexpr char kModelBaseURLEnv[] = "TALVOR_TEST_MODEL_BASE_URL";

// Installs the layers the environment asks for; they live until the process ends.
base::Error InstallTestHooks();

}  // namespace talvor::testing
