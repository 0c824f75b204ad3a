#include <X11/XKBlib.h>
#include <X11/Xproto.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/record.h>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <mutex>
#include <system_error>
#include <thread>

#include "x11/backends.h"
#include "x11/display.h"
#include "x11/keymap.h"

namespace talvor::x11 {
namespace {

uint64_t CurrentFlags(Display* display) {
  XkbStateRec state{};
  if (Xlib().XkbGetState(display, XkbUseCoreKbd, &state) != Success) return 0;
  return FlagsOfState(state.mods);
}

// One XRecord context: the control connection creates and ends it, the data connection streams
// the intercepted events to the tap's thread.
class RecordSession final : public hotkey::TapSession {
 public:
  RecordSession(std::string display, uint64_t mask, hotkey::TapCallbacks callbacks)
      : display_name_(std::move(display)), mask_(mask), callbacks_(std::move(callbacks)) {}
  ~RecordSession() override { Stop(); }

  base::Error Start() {
    if (pipe2(wake_, O_CLOEXEC | O_NONBLOCK) != 0) {
      return base::NewError("key tap: " + std::system_category().message(errno));
    }
    try {
      thread_ = std::thread([this] { Run(); });
    } catch (const std::system_error& e) {
      return base::NewError(std::string("key tap: ") + e.what());
    }
    return {};
  }

  void Enable() override {}  // the server never turns a record context off on its own

  void Stop() override {
    std::lock_guard lock(stop_mu_);
    if (!thread_.joinable()) return;
    stopping_.store(true);
    char byte = 1;
    [[maybe_unused]] ssize_t n = write(wake_[1], &byte, 1);
    thread_.join();
    close(wake_[0]);
    close(wake_[1]);
  }

 private:
  void Run() {
    if (!SetUp()) {
      callbacks_.ready(false);
      TearDown();
      return;
    }
    callbacks_.ready(true);
    pollfd fds[2] = {{ConnectionNumber(data_.get()), POLLIN, 0}, {wake_[0], POLLIN, 0}};
    while (!stopping_.load()) {
      Xlib().XRecordProcessReplies(data_.get());
      translator_->Flush(events_);
      Deliver();
      if (poll(fds, 2, -1) < 0 && errno != EINTR) break;
      if (fds[0].revents & (POLLHUP | POLLERR)) break;
    }
    TearDown();
  }

  bool SetUp() {
    auto control = Open(display_name_);
    auto data = Open(display_name_);
    if (!control.ok() || !data.ok()) return false;
    control_ = std::move(control).value();
    data_ = std::move(data).value();
    int major = 0;
    int minor = 0;
    if (!Xlib().XRecordQueryVersion(control_.get(), &major, &minor)) return false;
    translator_.emplace(ReadKeyboardMap(control_.get()), CurrentFlags(control_.get()));
    XRecordRange* range = Xlib().XRecordAllocRange();
    if (range == nullptr) return false;
    range->device_events.first = KeyPress;
    range->device_events.last = KeyRelease;
    XRecordClientSpec clients = XRecordAllClients;
    context_ = Xlib().XRecordCreateContext(control_.get(), 0, &clients, 1, &range, 1);
    Xlib().XFree(range);
    if (context_ == 0) return false;
    Xlib().XSync(control_.get(), False);
    if (!Xlib().XRecordEnableContextAsync(data_.get(), context_, &RecordSession::Intercept,
                                          reinterpret_cast<XPointer>(this))) {
      return false;
    }
    return true;
  }

  void TearDown() {
    if (context_ != 0 && control_) {
      Xlib().XRecordDisableContext(control_.get(), context_);
      Xlib().XRecordFreeContext(control_.get(), context_);
      Xlib().XSync(control_.get(), False);
      context_ = 0;
    }
    data_.reset();
    control_.reset();
  }

  static void Intercept(XPointer self_ptr, XRecordInterceptData* data) {
    auto* self = reinterpret_cast<RecordSession*>(self_ptr);
    if (data->category == XRecordFromServer && data->data_len * 4 >= sizeof(xEvent)) {
      const auto* event = reinterpret_cast<const xEvent*>(data->data);
      int type = event->u.u.type & 0x7f;
      if (type == KeyPress || type == KeyRelease) {
        RawKey raw{type == KeyPress, event->u.u.detail,
                   static_cast<uint32_t>(event->u.keyButtonPointer.time)};
        self->translator_->Feed(raw, self->events_);
      }
    }
    Xlib().XRecordFreeData(data);
  }

  void Deliver() {
    for (const hotkey::TapEvent& event : events_) {
      uint64_t bit = uint64_t{1} << (event.kind == hotkey::TapEventKind::kKeyDown  ? hotkey::kEventTypeKeyDown
                                     : event.kind == hotkey::TapEventKind::kKeyUp ? hotkey::kEventTypeKeyUp
                                                                                 : hotkey::kEventTypeFlagsChanged);
      if (mask_ & bit) callbacks_.event(*this, event);
    }
    events_.clear();
  }

  const std::string display_name_;
  const uint64_t mask_;
  hotkey::TapCallbacks callbacks_;
  DisplayPtr control_;
  DisplayPtr data_;
  XRecordContext context_ = 0;
  std::optional<KeyTranslator> translator_;
  std::vector<hotkey::TapEvent> events_;
  int wake_[2] = {-1, -1};
  std::atomic<bool> stopping_{false};
  std::mutex stop_mu_;
  std::thread thread_;
};

class RecordKeyTap final : public hotkey::KeyTap {
 public:
  RecordKeyTap(std::string name, DisplayPtr query) : name_(std::move(name)), query_(std::move(query)) {}

  base::Result<std::unique_ptr<hotkey::TapSession>> Start(uint64_t event_mask,
                                                          hotkey::TapCallbacks callbacks) override {
    auto session = std::make_unique<RecordSession>(name_, event_mask, std::move(callbacks));
    if (base::Error err = session->Start()) return err;
    return std::unique_ptr<hotkey::TapSession>(std::move(session));
  }

  uint64_t CurrentModifierFlags() const override {
    std::lock_guard lock(mu_);
    return CurrentFlags(query_.get());
  }

 private:
  const std::string name_;
  mutable std::mutex mu_;
  DisplayPtr query_;
};

class X11Accessibility final : public hotkey::Accessibility {
 public:
  explicit X11Accessibility(std::string name) : name_(std::move(name)) {}
  bool Trusted() override {
    auto display = Open(name_);
    if (!display.ok()) return false;
    int event_base = 0;
    int error_base = 0;
    int major = 0;
    int minor = 0;
    return Xlib().XTestQueryExtension(display->get(), &event_base, &error_base, &major, &minor) &&
           Xlib().XRecordQueryVersion(display->get(), &major, &minor);
  }
  bool Prompt() override { return Trusted(); }  // nothing here can grant it

 private:
  const std::string name_;
};

}  // namespace

base::Result<std::unique_ptr<hotkey::KeyTap>> NewKeyTap(std::string_view display) {
  auto query = Open(display);
  if (!query.ok()) return std::move(query).error();
  return std::unique_ptr<hotkey::KeyTap>(
      std::make_unique<RecordKeyTap>(std::string(display), std::move(query).value()));
}

base::Result<std::unique_ptr<hotkey::Accessibility>> NewAccessibility(std::string_view display) {
  return std::unique_ptr<hotkey::Accessibility>(std::make_unique<X11Accessibility>(std::string(display)));
}

}  // namespace talvor::x11
