#pragma once

// A capture layer driven by the test: Feed delivers samples to the started stream on the
// caller's thread, as the device's capture thread would.

#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "audio/backend.h"

namespace talvor::testing {

class ManualBackend final : public audio::CaptureBackend {
 public:
  void SetDevices(std::vector<audio::Device> devices);
  void SetListError(base::Error err);
  void SetOpenError(base::Error err);
  void SetStartError(base::Error err);

  // Calls the started stream's callback; false when no stream runs (nothing was delivered).
  bool Feed(std::span<const float> samples);

  // The device id of every Open, in order (none = the default).
  std::vector<std::optional<std::string>> Opened();
  // Streams opened and not yet destroyed.
  int LiveStreams();

  base::Result<std::vector<audio::Device>> ListDevices() override;
  base::Result<std::unique_ptr<audio::CaptureStream>> Open(const std::optional<std::string>& id,
                                                           audio::DataCallback callback) override;

 private:
  class Stream;
  friend class Stream;

  std::mutex mu_;
  std::condition_variable idle_;
  std::vector<audio::Device> devices_;
  base::Error list_error_, open_error_, start_error_;
  std::vector<std::optional<std::string>> opened_;
  int live_ = 0;
  // The running stream's callback; Feed calls it outside mu_ and Stop waits for those calls.
  audio::DataCallback running_;
  std::uint64_t generation_ = 0;
  int feeding_ = 0;
};

}  // namespace talvor::testing
