#pragma once

// The short system sounds that mark the start, the end and the cancellation of a dictation.
// Playing never blocks the caller and never reports an error.

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "proc/runner.h"

namespace talvor::sound {

enum Cue : int {
  CueStart = 0,   // a dictation starts recording
  CueStop = 1,    // a dictation stops and goes to transcription
  CueCancel = 2,  // a recording is cancelled
};

// The cue's system sound file; none for a value that names no cue.
std::optional<std::string_view> soundPath(Cue cue);

// Plays one file to its end. Called on a task of its own for every cue.
class Player {
 public:
  virtual ~Player() = default;
  virtual void PlayFile(const std::string& path) = 0;
};

// Runs the allowed `afplay` command with the path and waits for it. The runner logs failures;
// on Linux afplay is not supported, so nothing plays and nothing is logged.
std::shared_ptr<Player> RunnerPlayer(proc::Runner& runner = proc::SystemRunner());

// For a known cue, starts a detached task that plays its file and returns at once; any other
// value does nothing.
void Play(Cue cue, std::shared_ptr<Player> player = RunnerPlayer());

}  // namespace talvor::sound
