/*
 * Defines the registration errors and a headless registrar. Its hotkeys only track a registered
 * flag under a mutex and hand out a one-slot key-down channel that nothing in this file sends on.
 */
#include "hotkey/registrar.h"

#include <mutex>

namespace talvor::hotkey {

const base::Error kErrAlreadyRegistered = base::NewError("hotkey already registered");
const base::Error kErrRegisterFailed = base::NewError("failed to register the hotkey");
const base::Error kErrNotRegistered = base::NewError("hotkey is not registered");
const base::Error kErrUnregisterFailed = base::NewError("failed to unregister the current hotkey");

namespace {

class HeadlessHotkey final : public Hotkey {
 public:
  base::Error Register() override {
    std::lock_guard lock(mu_);
    // A second Register without an Unregister in between fails and leaves the flag set.
    if (registered_) return kErrAlreadyRegistered;
    registered_ = true;
    return {};
  }
  base::Error Unregister() override {
    std::lock_guard lock(mu_);
    // Unregister on a hotkey that is not registered returns kErrNotRegistered and changes nothing.
    if (!registered_) return kErrNotRegistered;
    registered_ = false;
    return {};
  }
  base::Chan<base::Empty> Keydown() const override { return keydown_; }

 private:
  std::mutex mu_;
  bool registered_ = false;
  base::Chan<base::Empty> keydown_{1};
};

class HeadlessHotkeys final : public HotkeyRegistrar {
 public:
  std::unique_ptr<Hotkey> NewHotkey(const std::vector<uint32_t>&, uint8_t) override {
    return std::make_unique<HeadlessHotkey>();
  }
};

}  // namespace

HotkeyRegistrar& HeadlessRegistrar() {
  // A function-local static, so there is one registrar per process, built on the first call with
  // initialization the language makes thread-safe.
  static HeadlessHotkeys registrar;
  return registrar;
}

}  // namespace talvor::hotkey
