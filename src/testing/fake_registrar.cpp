/*
 * Hotkeys made here share one Core with the registrar through a shared pointer, so they stay
 * usable after the registrar is gone. Registering appends an entry tagged with the hotkey's
 * address, and unregistering or destroying the hotkey removes that entry. Fire finds the first
 * entry with a matching combination and pushes a key-down into that hotkey's channel.
 */
#include "testing/fake_registrar.h"

#include <algorithm>

namespace talvor::testing {

using config::Combo;

struct FakeRegistrar::Core {
  struct Entry {
    Combo combo;
    base::Chan<base::Empty> keydown;
    // Identifies the owning hotkey: two hotkeys with the same combination can both register, and
    // each removes only its own entry.
    const void* owner;
  };
  std::mutex mu;
  std::vector<Combo> refused;
  bool fail_unregister = false;
  std::vector<Entry> registered;
  int registrations = 0;
};

class FakeRegistrar::FakeHotkey final : public hotkey::Hotkey {
 public:
  FakeHotkey(std::shared_ptr<Core> core, Combo combo) : core_(std::move(core)), combo_(std::move(combo)) {}
  ~FakeHotkey() override {
    std::lock_guard lock(core_->mu);
    // A hotkey destroyed while still registered leaves nothing behind in Registered() or for Fire.
    Drop();
  }

  base::Error Register() override {
    std::lock_guard lock(core_->mu);
    // The already-registered check comes before the refusal list, so a hotkey registered earlier
    // reports that error even if its combination is refused later.
    if (Find() != core_->registered.end()) return hotkey::kErrAlreadyRegistered;
    const auto& r = core_->refused;
    if (std::find(r.begin(), r.end(), combo_) != r.end()) return hotkey::kErrRegisterFailed;
    core_->registered.push_back({combo_, keydown_, this});
    // Counts successes only, and Unregister never lowers it.
    ++core_->registrations;
    return {};
  }

  base::Error Unregister() override {
    std::lock_guard lock(core_->mu);
    if (Find() == core_->registered.end()) return hotkey::kErrNotRegistered;
    // Removal comes before the failure check, so a failing call still leaves the hotkey
    // unregistered.
    Drop();
    if (core_->fail_unregister) return hotkey::kErrUnregisterFailed;
    return {};
  }

  base::Chan<base::Empty> Keydown() const override { return keydown_; }

 private:
  std::vector<Core::Entry>::iterator Find() {
    return std::find_if(core_->registered.begin(), core_->registered.end(),
                        [this](const Core::Entry& e) { return e.owner == this; });
  }
  void Drop() {
    auto it = Find();
    if (it != core_->registered.end()) core_->registered.erase(it);
  }

  std::shared_ptr<Core> core_;
  Combo combo_;
  base::Chan<base::Empty> keydown_{64};
};

FakeRegistrar::FakeRegistrar() : core_(std::make_shared<Core>()) {}
FakeRegistrar::~FakeRegistrar() = default;

std::unique_ptr<hotkey::Hotkey> FakeRegistrar::NewHotkey(const std::vector<uint32_t>& mods,
                                                         uint8_t key) {
  return std::make_unique<FakeHotkey>(core_, Combo{mods, key});
}

void FakeRegistrar::Refuse(const Combo& combo) {
  std::lock_guard lock(core_->mu);
  core_->refused.push_back(combo);
}

void FakeRegistrar::Accept(const Combo& combo) {
  std::lock_guard lock(core_->mu);
  // Removes every copy of the combination, so one Accept undoes any number of Refuse calls.
  std::erase(core_->refused, combo);
}

void FakeRegistrar::FailUnregister(bool fail) {
  std::lock_guard lock(core_->mu);
  core_->fail_unregister = fail;
}

std::vector<Combo> FakeRegistrar::Registered() const {
  std::lock_guard lock(core_->mu);
  std::vector<Combo> out;
  for (const auto& e : core_->registered) out.push_back(e.combo);
  return out;
}

bool FakeRegistrar::IsRegistered(const Combo& combo) const {
  std::lock_guard lock(core_->mu);
  return std::any_of(core_->registered.begin(), core_->registered.end(),
                     [&](const Core::Entry& e) { return e.combo == combo; });
}

int FakeRegistrar::Registrations() const {
  std::lock_guard lock(core_->mu);
  return core_->registrations;
}

bool FakeRegistrar::Fire(const Combo& combo) {
  std::lock_guard lock(core_->mu);
  for (const auto& e : core_->registered) {
    // Only the first matching entry gets the key-down, and TrySend's result is returned as is.
    if (e.combo == combo) return e.keydown.TrySend(base::Empty{});
  }
  return false;
}

}  // namespace talvor::testing
