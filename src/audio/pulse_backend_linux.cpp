// Capture through PulseAudio. Each recording gets a connection and a record stream of its own;
// a reader thread of the stream takes the data off it and calls the capturer with no PulseAudio
// lock held. Stopping wakes that thread and joins it, so a source that delivers nothing (a
// suspended device, a pipe nobody writes) cannot hold a stop forever.

#include <cstring>
#include <thread>
#include <utility>
#include <vector>

#include "audio/backend.h"
#include "audio/pulse_linux.h"
#include "base/quote.h"

namespace talvor::audio {
namespace {

constexpr std::uint32_t kRate = 16000;
// 16000 / 100 = 160 frames, times 4 bytes per float sample, gives 640 bytes per fragment.
constexpr std::uint32_t kFragmentBytes = kRate / 100 * sizeof(float);  // about 10 ms

// These three callbacks only signal the threaded main loop, waking whichever thread waits in
// pa_threaded_mainloop_wait; the loop pointer arrives as userdata.
void Signal(pa_stream*, void* loop) {
  pulse::Pa().pa_threaded_mainloop_signal(static_cast<pa_threaded_mainloop*>(loop), 0);
}
void SignalLength(pa_stream*, size_t, void* loop) {
  pulse::Pa().pa_threaded_mainloop_signal(static_cast<pa_threaded_mainloop*>(loop), 0);
}
void SignalSuccess(pa_stream*, int, void* loop) {
  pulse::Pa().pa_threaded_mainloop_signal(static_cast<pa_threaded_mainloop*>(loop), 0);
}

class PulseStream final : public CaptureStream {
 public:
  PulseStream(std::unique_ptr<pulse::Connection> conn, pa_stream* stream, DataCallback callback)
      : conn_(std::move(conn)), stream_(stream), callback_(std::move(callback)) {}

  // Stop runs first so the reader thread no longer touches the stream. The callbacks are then
  // cleared under the loop lock before disconnecting, so they cannot fire on a stream being
  // released.
  ~PulseStream() override {
    Stop();
    pulse::LoopLock lock(conn_->loop());
    pulse::Pa().pa_stream_set_state_callback(stream_, nullptr, nullptr);
    pulse::Pa().pa_stream_set_read_callback(stream_, nullptr, nullptr);
    pulse::Pa().pa_stream_disconnect(stream_);
    pulse::Pa().pa_stream_unref(stream_);
  }

  base::Error Start() override {
    {
      pulse::LoopLock lock(conn_->loop());
      // The stream was opened corked; uncorking starts the data, and Await is handed the uncork
      // operation, whose completion callback signals the loop.
      if (!conn_->Await(pulse::Pa().pa_stream_cork(stream_, 0, SignalSuccess, conn_->loop()))) {
        return base::NewError(conn_->LastError());
      }
    }
    // The reader starts only after the uncork succeeded; a failed Start leaves no thread, so Stop
    // then does nothing.
    reader_ = std::thread([this] { Read(); });
    return {};
  }

  void Stop() override {
    if (!reader_.joinable()) return;
    {
      pulse::LoopLock lock(conn_->loop());
      // The flag is set and signalled under the loop lock, so the reader either sees it before
      // waiting or is woken from its wait.
      stopping_ = true;
      pulse::Pa().pa_threaded_mainloop_signal(conn_->loop(), 0);
    }
    reader_.join();
  }

 private:
  void Read() {
    std::vector<float> scratch;
    pa_threaded_mainloop* loop = conn_->loop();
    pulse::Pa().pa_threaded_mainloop_lock(loop);
    // The reader holds the loop lock for everything but the callback; any state other than ready
    // ends the loop.
    while (!stopping_ && pulse::Pa().pa_stream_get_state(stream_) == PA_STREAM_READY) {
      const void* data = nullptr;
      size_t bytes = 0;
      if (pulse::Pa().pa_stream_peek(stream_, &data, &bytes) < 0) break;
      // No data yet: the wait releases the lock until the read callback or Stop signals.
      if (bytes == 0) {
        pulse::Pa().pa_threaded_mainloop_wait(loop);
        continue;
      }
      // A trailing partial float is not copied, but drop still discards the whole fragment.
      std::size_t n = bytes / sizeof(float);
      if (data == nullptr) {
        scratch.assign(n, 0.0f);  // a hole in the stream: keep the timeline with silence
      } else {
        scratch.resize(n);
        std::memcpy(scratch.data(), data, n * sizeof(float));
      }
      pulse::Pa().pa_stream_drop(stream_);
      // The lock is released around the callback so the capturer can take its time while
      // PulseAudio keeps running; scratch is reused across fragments.
      pulse::Pa().pa_threaded_mainloop_unlock(loop);
      callback_(scratch);
      pulse::Pa().pa_threaded_mainloop_lock(loop);
    }
    pulse::Pa().pa_threaded_mainloop_unlock(loop);
  }

  std::unique_ptr<pulse::Connection> conn_;
  pa_stream* stream_;
  DataCallback callback_;
  std::thread reader_;
  bool stopping_ = false;  // guarded by the loop lock
};

class PulseBackend final : public CaptureBackend {
 public:
  base::Result<std::vector<Device>> ListDevices() override {
    TALVOR_ASSIGN_OR_RETURN(auto conn, pulse::Connection::Open("Talvor"));
    struct Listing {
      pa_threaded_mainloop* loop;
      std::vector<Device> devices;
      bool failed = false;
    } listing{conn->loop(), {}, false};
    // Called once per source and then once with eol set, where a negative eol marks a failure;
    // that final call signals the loop so the waiting thread can continue.
    auto collect = [](pa_context*, const pa_source_info* info, int eol, void* p) {
      auto* l = static_cast<Listing*>(p);
      if (eol != 0) {
        l->failed = eol < 0;
        pulse::Pa().pa_threaded_mainloop_signal(l->loop, 0);
        return;
      }
      // A sink's monitor is not a microphone.
      if (info->monitor_of_sink != PA_INVALID_INDEX) return;
      l->devices.push_back(Device{info->name ? info->name : "",
                                  info->description ? info->description : ""});
    };
    pulse::LoopLock lock(conn->loop());
    if (!conn->Await(
            pulse::Pa().pa_context_get_source_info_list(conn->context(), collect, &listing)) ||
        listing.failed) {
      return base::NewError(conn->LastError());
    }
    return std::move(listing.devices);
  }

  base::Result<std::unique_ptr<CaptureStream>> Open(const std::optional<std::string>& id,
                                                    DataCallback callback) override {
    TALVOR_ASSIGN_OR_RETURN(auto conn, pulse::Connection::Open("Talvor"));
    // Native-endian 32-bit float at 16 kHz on one channel; fragsize asks for about 10 ms per read,
    // and -1 leaves the other buffer fields to the server.
    pa_sample_spec spec{PA_SAMPLE_FLOAT32NE, kRate, 1};
    pa_buffer_attr attr{};
    attr.maxlength = static_cast<std::uint32_t>(-1);
    attr.fragsize = kFragmentBytes;
    attr.tlength = attr.prebuf = attr.minreq = static_cast<std::uint32_t>(-1);

    pulse::LoopLock lock(conn->loop());
    pa_stream* stream = pulse::Pa().pa_stream_new(conn->context(), "Dictation", &spec, nullptr);
    if (stream == nullptr) return base::Errorf("No device: {}", conn->LastError());
    pulse::Pa().pa_stream_set_state_callback(stream, Signal, conn->loop());
    pulse::Pa().pa_stream_set_read_callback(stream, SignalLength, conn->loop());
    // Started corked, so no data flows until Start uncorks it; adjust-latency lets fragsize shape
    // the latency.
    auto flags = static_cast<pa_stream_flags_t>(PA_STREAM_START_CORKED | PA_STREAM_ADJUST_LATENCY);
    bool ready =
        pulse::Pa().pa_stream_connect_record(stream, id ? id->c_str() : nullptr, &attr, flags) >= 0;
    // Waits on the state callback's signals until the stream is ready or reaches a state that is
    // no longer good.
    while (ready) {
      pa_stream_state_t state = pulse::Pa().pa_stream_get_state(stream);
      if (state == PA_STREAM_READY) break;
      if (!PA_STREAM_IS_GOOD(state)) ready = false;
      else
        pulse::Pa().pa_threaded_mainloop_wait(conn->loop());
    }
    if (!ready) {
      // The error names the requested source, or the default source when no id was given.
      base::Error err = id ? base::Errorf("No device: source {}: {}", base::Quote(*id), conn->LastError())
                           : base::Errorf("No device: default source: {}", conn->LastError());
      pulse::Pa().pa_stream_set_state_callback(stream, nullptr, nullptr);
      pulse::Pa().pa_stream_set_read_callback(stream, nullptr, nullptr);
      pulse::Pa().pa_stream_disconnect(stream);
      pulse::Pa().pa_stream_unref(stream);
      return err;
    }
    return std::unique_ptr<CaptureStream>(
        std::make_unique<PulseStream>(std::move(conn), stream, std::move(callback)));
  }
};

}  // namespace

base::Result<std::shared_ptr<CaptureBackend>> NewSystemBackend() {
  return std::shared_ptr<CaptureBackend>(std::make_shared<PulseBackend>());
}

}  // namespace talvor::audio
