/*
 * Holds the process's replaceable recogniser bridge in an atomic pointer; while the pointer is
 * null, the built-in bridge is used.
 */
#include <atomic>

#include "transcribe/bridge.h"

namespace talvor::transcribe {
namespace {
std::atomic<RecogBridge*> installed{nullptr};
}  // namespace

RecogBridge& DefaultBridge() {
  RecogBridge* b = installed.load(std::memory_order_acquire);
  return b ? *b : BuiltinBridge();
}

void SetDefaultBridge(RecogBridge* bridge) { installed.store(bridge, std::memory_order_release); }

}  // namespace talvor::transcribe
