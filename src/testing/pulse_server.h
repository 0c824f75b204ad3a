#pragma once

// A private PulseAudio server for one test suite, with a FIFO-fed test source:
//
//   static void SetUpTestSuite() { server_ = PulseServer::Start().value(); }
//
// The server runs with its HOME and runtime directories in a temporary directory of its own and
// listens on a socket there (anonymous access). While it is alive PULSE_SERVER points this
// process's clients at it; the previous value comes back when it ends. It is ended by its pid.

#include <sys/types.h>

#include <memory>
#include <span>
#include <string>
#include <vector>

#include "base/error.h"
#include "base/result.h"

namespace talvor::testing {

class PulseServer {
 public:
  // The test source: float32le, 16000 Hz, 1 channel.
  static constexpr const char* kSourceName = "talvor_test_source";
  static constexpr const char* kSourceDescription = "Talvor Test Source";

  // Starts the server and waits until its socket takes connections (the source exists then).
  static base::Result<std::unique_ptr<PulseServer>> Start();
  ~PulseServer();
  PulseServer(const PulseServer&) = delete;
  PulseServer& operator=(const PulseServer&) = delete;

  // "unix:<dir>/native".
  const std::string& address() const { return address_; }
  const std::string& dir() const { return dir_; }

  // Writes samples into the test source's FIFO.
  base::Error Write(std::span<const float> samples);
  // Runs pactl against this server with the arguments; its output, or its failure.
  base::Result<std::string> Pactl(const std::vector<std::string>& args);
  // The server's own log, for failure messages.
  std::string Log() const;

 private:
  PulseServer() = default;

  std::string dir_;
  std::string address_;
  pid_t pid_ = -1;
  int fifo_ = -1;
  bool had_previous_ = false;
  std::string previous_;
};

}  // namespace talvor::testing
