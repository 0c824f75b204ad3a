#pragma once

// The PulseAudio client functions capture calls, opened on first use: linking libpulse would map
// it and its sound-file libraries at every start of the program, which commands that never
// record should not pay for.

#include <pulse/pulseaudio.h>

#include <initializer_list>

#include "base/result.h"

namespace talvor::audio::pulse {

// clang-format off
#define TALVOR_PULSE_FUNCTIONS(X)                                                                \
  X(pa_context_connect) X(pa_context_disconnect) X(pa_context_errno)                             \
  X(pa_context_get_source_info_list) X(pa_context_get_state) X(pa_context_new)                   \
  X(pa_context_set_state_callback) X(pa_context_set_subscribe_callback) X(pa_context_subscribe)  \
  X(pa_context_unref) X(pa_operation_cancel) X(pa_operation_get_state) X(pa_operation_unref)     \
  X(pa_stream_connect_record) X(pa_stream_cork) X(pa_stream_disconnect) X(pa_stream_drop)        \
  X(pa_stream_get_state) X(pa_stream_new) X(pa_stream_peek) X(pa_stream_set_read_callback)       \
  X(pa_stream_set_state_callback) X(pa_stream_unref) X(pa_strerror)                              \
  X(pa_threaded_mainloop_free) X(pa_threaded_mainloop_get_api) X(pa_threaded_mainloop_lock)      \
  X(pa_threaded_mainloop_new) X(pa_threaded_mainloop_signal) X(pa_threaded_mainloop_start)       \
  X(pa_threaded_mainloop_stop) X(pa_threaded_mainloop_unlock) X(pa_threaded_mainloop_wait)
// clang-format on

struct PulseLibrary {
#define TALVOR_PULSE_POINTER(name) decltype(&::name) name = nullptr;
  TALVOR_PULSE_FUNCTIONS(TALVOR_PULSE_POINTER)
#undef TALVOR_PULSE_POINTER
};

// From `sonames`, loaded anew (for tests of other names); a missing library or function is the
// error.
base::Result<const PulseLibrary*> LoadPulseFrom(std::initializer_list<const char*> sonames);

// The system's libpulse, loaded once; later calls give the same table, or the same error.
base::Result<const PulseLibrary*> LoadPulse();

// The loaded table: only after LoadPulse succeeded (a Connection was opened).
const PulseLibrary& Pa();

}  // namespace talvor::audio::pulse
