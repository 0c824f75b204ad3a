/*
 * Maps each capturer State to its lowercase name, and gives "unknown" for any number outside the
 * enum.
 */
#include "audio/state.h"

namespace talvor::audio {

std::string_view String(State s) {
  switch (s) {
    case StateIdle:
      return "idle";
    case StateRecording:
      return "recording";
    case StateProcessing:
      return "processing";
  }
  return "unknown";
}

}  // namespace talvor::audio
