#pragma once

// A PulseAudio client connection on a threaded main loop of its own. Callbacks of the
// connection's objects run on that loop's thread with its lock held; they only copy data and
// signal, never call back into the capturer (whose Start would be waiting for the loop).

#include <memory>

#include "audio/pulse_library.h"
#include "base/error.h"
#include "base/result.h"

namespace talvor::audio::pulse {

class Connection {
 public:
  // Connects to the server PulseAudio's client configuration names (PULSE_SERVER first),
  // never starting one. Fails with "No device: cannot connect to the sound server: ...", also
  // when libpulse cannot be loaded (the reason follows).
  static base::Result<std::unique_ptr<Connection>> Open(const char* client_name);
  ~Connection();
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  pa_threaded_mainloop* loop() const { return loop_; }
  pa_context* context() const { return context_; }
  // The context's last error as PulseAudio words it ("No such entity").
  const char* LastError() const;
  // Waits (loop lock held) until the operation is done, then releases it; false when the
  // connection broke meanwhile.
  bool Await(pa_operation* op);

 private:
  Connection() = default;
  static void OnContextState(pa_context* c, void* self);

  pa_threaded_mainloop* loop_ = nullptr;
  pa_context* context_ = nullptr;
};

// Holds the loop lock of a connection for a scope.
class LoopLock {
 public:
  explicit LoopLock(pa_threaded_mainloop* loop) : loop_(loop) {
    Pa().pa_threaded_mainloop_lock(loop_);
  }
  ~LoopLock() { Pa().pa_threaded_mainloop_unlock(loop_); }
  LoopLock(const LoopLock&) = delete;
  LoopLock& operator=(const LoopLock&) = delete;

 private:
  pa_threaded_mainloop* loop_;
};

}  // namespace talvor::audio::pulse
