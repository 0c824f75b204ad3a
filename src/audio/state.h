#pragma once

#include <string_view>

namespace talvor::audio {

// The capturer's phase of a dictation, shared with the runtime, the tray and the onboarding
// service by number.
enum State : int {
  StateIdle = 0,        // nothing recorded, ready to start
  StateRecording = 1,   // the device runs and samples are collected
  StateProcessing = 2,  // stopped and handed over; the runtime is transcribing it
};

// "idle", "recording" or "processing"; "unknown" for any other number.
std::string_view String(State s);

}  // namespace talvor::audio
