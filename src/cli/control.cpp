/*
 * Adapts the runtime-control client's calls to the RuntimeControl interface and keeps a
 * process-wide override. CurrentRuntimeControl returns the installed object when there is one, and
 * otherwise a single HTTP instance created on first use. The status reads copy the client's fields
 * into LiveMode or LiveCleanup and pass errors through unchanged.
 */
#include "cli/control.h"

#include <atomic>

#include "base/oserror.h"
#include "runtimecontrol/client.h"
#include "runtimecontrol/errors.h"

namespace talvor::cli {
namespace {

class HTTPControl final : public RuntimeControl {
 public:
  base::Result<LiveMode> ModeStatus(std::string_view dir) override {
    auto st = runtimecontrol::getRuntimeModeStatus(dir);
    if (!st) return st.error();
    return LiveMode{std::move(st->mode_id), std::move(st->mode_name), st->responded};
  }

  base::Result<runtimecontrol::ModeStatus> SetMode(std::string_view dir, std::string_view ref) override {
    return runtimecontrol::callModeControl(dir, ref);
  }

  base::Result<LiveCleanup> CleanupStatus(std::string_view dir) override {
    auto st = runtimecontrol::getRuntimeCleanupState(dir);
    if (!st) return st.error();
    return LiveCleanup{st->enabled, st->responded};
  }

  base::Result<bool> SetCleanup(std::string_view dir, bool enabled) override {
    return runtimecontrol::callCleanupControl(dir, enabled);
  }
};

// Not owned here: whoever installs a control keeps it alive. The release store pairs with the
// acquire load, so a control installed on one thread is seen fully built on another.
std::atomic<RuntimeControl*> g_control{nullptr};

}  // namespace

RuntimeControl& HTTPRuntimeControl() {
  static HTTPControl control;
  return control;
}

RuntimeControl& CurrentRuntimeControl() {
  RuntimeControl* c = g_control.load(std::memory_order_acquire);
  return c ? *c : HTTPRuntimeControl();
}

void SetRuntimeControl(RuntimeControl* control) { g_control.store(control, std::memory_order_release); }

}  // namespace talvor::cli
