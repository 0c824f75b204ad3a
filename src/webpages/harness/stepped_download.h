#pragma once

// The harness's model download: it moves only when the test says so (a progress step, a
// failure, or the end, which leaves a sparse file of the catalog's size where the model goes).

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>

#include "base/error.h"

namespace talvor::webharness {

// A sparse file of the catalog's size where model `id` goes: the model counts as installed.
base::Error WriteModelFile(std::string_view models_dir, std::string_view id);

class SteppedDownload {
 public:
  void Step(double fraction);
  void Fail(std::string message);
  void Finish();
  // Ends every running download with an error; later ones fail at once.
  void Stop();

  // The onboarding service's download function.
  base::Error Run(std::string_view id, std::string_view models_dir,
                  const std::function<void(double)>& progress);

 private:
  struct Command {
    enum Kind { kStep, kFail, kFinish } kind;
    double fraction = 0;
    std::string message;
  };
  void Push(Command c);

  std::mutex mu_;
  std::condition_variable cv_;
  std::deque<Command> commands_;
  bool stopped_ = false;
};

}  // namespace talvor::webharness
