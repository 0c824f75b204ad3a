// The microphone services on Linux: no permission is needed, and the device list is watched
// through a PulseAudio subscription to source events.

#include <functional>
#include <memory>
#include <mutex>

#include "audio/mic_platform.h"
#include "audio/pulse_linux.h"
#include "base/log.h"

namespace talvor::audio {
namespace {

class LinuxMicPlatform final : public MicPlatform {
 public:
  int PermissionStatus() override { return 1; }
  int RequestPermission() override { return 1; }

  void StartWatchingDevices(std::function<void()> listener) override {
    std::lock_guard lock(mu_);
    if (conn_) return;
    auto conn = pulse::Connection::Open("Talvor device watcher");
    if (!conn.ok()) {
      base::Logf("audio: watch devices: {}", conn.error().message());
      return;
    }
    listener_ = std::move(listener);
    conn_ = *std::move(conn);
    pulse::LoopLock loop_lock(conn_->loop());
    pulse::Pa().pa_context_set_subscribe_callback(conn_->context(), &LinuxMicPlatform::OnEvent,
                                                  this);
    // Waited for, so that a change made after this call returns is heard.
    auto done = [](pa_context*, int, void* loop) {
      pulse::Pa().pa_threaded_mainloop_signal(static_cast<pa_threaded_mainloop*>(loop), 0);
    };
    if (!conn_->Await(pulse::Pa().pa_context_subscribe(
            conn_->context(), PA_SUBSCRIPTION_MASK_SOURCE, done, conn_->loop()))) {
      base::Logf("audio: watch devices: {}", conn_->LastError());
    }
  }

  void StopWatchingDevices() override {
    std::unique_ptr<pulse::Connection> conn;
    {
      std::lock_guard lock(mu_);
      conn = std::move(conn_);
    }
    // Joins the loop's thread: no event is delivered after this.
    conn.reset();
  }

 private:
  static void OnEvent(pa_context*, pa_subscription_event_type_t type, uint32_t, void* self) {
    auto facility = type & PA_SUBSCRIPTION_EVENT_FACILITY_MASK;
    auto kind = type & PA_SUBSCRIPTION_EVENT_TYPE_MASK;
    if (facility != PA_SUBSCRIPTION_EVENT_SOURCE) return;
    if (kind != PA_SUBSCRIPTION_EVENT_NEW && kind != PA_SUBSCRIPTION_EVENT_REMOVE) return;
    // Written before the subscription is asked for under the loop lock; read on its thread.
    static_cast<LinuxMicPlatform*>(self)->listener_();
  }

  std::mutex mu_;
  std::unique_ptr<pulse::Connection> conn_;
  std::function<void()> listener_;
};

}  // namespace

MicPlatform& SystemMicPlatform() {
  static MicPlatform* platform = new LinuxMicPlatform();
  return *platform;
}

}  // namespace talvor::audio
