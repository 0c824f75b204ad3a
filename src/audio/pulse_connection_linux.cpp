/*
 * Opens a PulseAudio client context on a threaded main loop of its own, then waits under the loop
 * lock until the context is ready, and tears both down in the reverse order. The state callback
 * only signals the loop, which wakes the waits in Open and Await. Await's caller must hold the
 * loop lock, because waiting on the loop releases that lock and takes it back.
 */
#include "audio/pulse_linux.h"

namespace talvor::audio::pulse {
namespace {

base::Error ConnectError(const char* why) {
  return base::Errorf("No device: cannot connect to the sound server: {}", why);
}

}  // namespace

base::Result<std::unique_ptr<Connection>> Connection::Open(const char* client_name) {
  // The library is loaded first because every later Pa() call dereferences its table.
  if (auto lib = LoadPulse(); !lib.ok()) return ConnectError(lib.error().message().c_str());
  // The constructor is private, so make_unique cannot reach it.
  std::unique_ptr<Connection> conn(new Connection());
  conn->loop_ = Pa().pa_threaded_mainloop_new();
  // Every early return destroys conn, and its destructor skips members that are still null.
  if (conn->loop_ == nullptr) return ConnectError("out of memory");
  conn->context_ = Pa().pa_context_new(Pa().pa_threaded_mainloop_get_api(conn->loop_), client_name);
  if (conn->context_ == nullptr) return ConnectError("out of memory");
  // The loop is passed as the user data, so the static callback can signal without a Connection.
  Pa().pa_context_set_state_callback(conn->context_, &Connection::OnContextState, conn->loop_);
  // A null server means the client configuration chooses one, and NOAUTOSPAWN keeps the call from
  // starting a server.
  if (Pa().pa_context_connect(conn->context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
    return ConnectError(conn->LastError());
  }
  if (Pa().pa_threaded_mainloop_start(conn->loop_) < 0)
    return ConnectError("cannot start its thread");

  LoopLock lock(conn->loop_);
  // Each wait releases the lock until the loop signals, for example on a state change. The
  // connecting states count as good and keep the loop waiting, while FAILED or TERMINATED returns
  // the error.
  for (;;) {
    pa_context_state_t state = Pa().pa_context_get_state(conn->context_);
    if (state == PA_CONTEXT_READY) break;
    if (!PA_CONTEXT_IS_GOOD(state)) return ConnectError(conn->LastError());
    Pa().pa_threaded_mainloop_wait(conn->loop_);
  }
  return conn;
}

Connection::~Connection() {
  // Stopping joins the loop thread before the context is touched, so no callback runs during the
  // disconnect.
  if (loop_ != nullptr) Pa().pa_threaded_mainloop_stop(loop_);
  if (context_ != nullptr) {
    Pa().pa_context_set_state_callback(context_, nullptr, nullptr);
    Pa().pa_context_disconnect(context_);
    Pa().pa_context_unref(context_);
  }
  if (loop_ != nullptr) Pa().pa_threaded_mainloop_free(loop_);
}

const char* Connection::LastError() const {
  return Pa().pa_strerror(Pa().pa_context_errno(context_));
}

// A null op means the call that made it failed. Each wakeup comes from a loop signal, so the
// operation's own completion callback must signal the loop. The operation is released on every
// path that gets past the null check.
bool Connection::Await(pa_operation* op) {
  if (op == nullptr) return false;
  bool ok = true;
  while (Pa().pa_operation_get_state(op) == PA_OPERATION_RUNNING) {
    if (!PA_CONTEXT_IS_GOOD(Pa().pa_context_get_state(context_))) {
      Pa().pa_operation_cancel(op);
      ok = false;
      break;
    }
    Pa().pa_threaded_mainloop_wait(loop_);
  }
  // A cancelled operation also counts as a failure, including one cancelled by the loop above.
  if (Pa().pa_operation_get_state(op) == PA_OPERATION_CANCELLED) ok = false;
  Pa().pa_operation_unref(op);
  return ok;
}

void Connection::OnContextState(pa_context*, void* loop) {
  // A zero flag means the signaller does not wait for the woken thread to accept.
  Pa().pa_threaded_mainloop_signal(static_cast<pa_threaded_mainloop*>(loop), 0);
}

}  // namespace talvor::audio::pulse

#if defined(__SANITIZE_THREAD__)
// libpulse is not built for the thread sanitizer: it hands its mutexes to the loop's thread
// through its own atomics, which the sanitizer cannot see, and then reports their first lock.
extern "C" const char* __tsan_default_suppressions() { return "race:pa_mutex_lock\n"; }
#endif
