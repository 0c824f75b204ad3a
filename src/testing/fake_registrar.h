#pragma once

// A global hotkey service for tests: it keeps what is registered, refuses the combinations the
// test names, fires key-downs on request and can fail unregistration.

#include <memory>
#include <mutex>
#include <vector>

#include "config/hotkeys.h"
#include "hotkey/registrar.h"

namespace talvor::testing {

class FakeRegistrar final : public hotkey::HotkeyRegistrar {
 public:
  FakeRegistrar();
  ~FakeRegistrar() override;
  FakeRegistrar(const FakeRegistrar&) = delete;
  FakeRegistrar& operator=(const FakeRegistrar&) = delete;

  std::unique_ptr<hotkey::Hotkey> NewHotkey(const std::vector<uint32_t>& mods,
                                            uint8_t key) override;

  // Registering `combo` fails with "failed to register the hotkey" from now on.
  void Refuse(const config::Combo& combo);
  void Accept(const config::Combo& combo);
  // Unregistering fails with "failed to unregister the current hotkey" from now on; the hotkey
  // is gone all the same.
  void FailUnregister(bool fail);

  // The registered combinations, in the order they were registered.
  std::vector<config::Combo> Registered() const;
  bool IsRegistered(const config::Combo& combo) const;
  // Successful registrations so far.
  int Registrations() const;

  // One key-down of `combo`; false when it is not registered (or its key-down queue, generous,
  // is full).
  bool Fire(const config::Combo& combo);

 private:
  struct Core;
  class FakeHotkey;
  std::shared_ptr<Core> core_;
};

}  // namespace talvor::testing
