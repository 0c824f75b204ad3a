/*
 * Maps each dictation cue to a system sound file and plays it on a detached thread through a
 * Player, by default one that runs afplay through a proc::Runner.
 */
#include "sound/sound.h"

#include <thread>

#include "proc/proc.h"

namespace talvor::sound {
namespace {

class AfplayPlayer final : public Player {
 public:
  explicit AfplayPlayer(proc::Runner& runner) : runner_(runner) {}
  // Run's result is dropped, so a failed play reaches the caller in no form.
  void PlayFile(const std::string& path) override { (void)proc::Run("afplay", {path}, runner_); }

 private:
  proc::Runner& runner_;
};

}  // namespace

std::optional<std::string_view> soundPath(Cue cue) {
  switch (cue) {
    case CueStart:
      return "/System/Library/Sounds/Submarine.aiff";
    case CueStop:
      return "/System/Library/Sounds/Bottle.aiff";
    case CueCancel:
      return "/System/Library/Sounds/Basso.aiff";
  }
  // Reached only for values outside the enum, such as a cast from 3 or -1.
  return std::nullopt;
}

std::shared_ptr<Player> RunnerPlayer(proc::Runner& runner) {
  return std::make_shared<AfplayPlayer>(runner);
}

void Play(Cue cue, std::shared_ptr<Player> player) {
  std::optional<std::string_view> path = soundPath(cue);
  if (!path) return;
  // The task owns what it uses: cues may overlap and outlive their caller.
  std::thread([player = std::move(player), file = std::string(*path)] { player->PlayFile(file); })
      .detach();
}

}  // namespace talvor::sound
