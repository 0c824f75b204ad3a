#pragma once

// The global hotkey service under the press bindings: a hotkey is made from Carbon modifier
// bits and a macOS virtual key code, registered and unregistered with the system, and reports
// each key-down of its combination on a channel.
//
// HeadlessRegistrar is the one this build ships: it accepts every registration and never fires.
// Tests use testing::FakeRegistrar.

#include <cstdint>
#include <memory>
#include <vector>

#include "base/chan.h"
#include "base/error.h"

namespace talvor::hotkey {

// The registration library's errors.
extern const base::Error kErrAlreadyRegistered;  // "hotkey already registered"
extern const base::Error kErrRegisterFailed;     // "failed to register the hotkey"
extern const base::Error kErrNotRegistered;      // "hotkey is not registered"
extern const base::Error kErrUnregisterFailed;   // "failed to unregister the current hotkey"

class Hotkey {
 public:
  virtual ~Hotkey() = default;
  // kErrAlreadyRegistered when it is; kErrRegisterFailed when the system refuses it.
  virtual base::Error Register() = 0;
  // kErrNotRegistered when it is not; kErrUnregisterFailed when the system refuses.
  virtual base::Error Unregister() = 0;
  // One event per key-down of the registered combination.
  virtual base::Chan<base::Empty> Keydown() const = 0;
};

class HotkeyRegistrar {
 public:
  virtual ~HotkeyRegistrar() = default;
  virtual std::unique_ptr<Hotkey> NewHotkey(const std::vector<uint32_t>& mods, uint8_t key) = 0;
};

HotkeyRegistrar& HeadlessRegistrar();

}  // namespace talvor::hotkey
