// The bridge of a build without whisper.cpp: every model load fails with a clear reason.

#include "transcribe/bridge.h"

namespace talvor::transcribe {
namespace {

class UnavailableBridge final : public RecogBridge {
 public:
  base::Result<std::unique_ptr<RecogModel>> Load(const std::string&) override {
    return base::NewError(std::string(kUnavailableMessage));
  }
  bool KnownLanguage(std::string_view) const override { return false; }
  void SuppressLogs() override {}
};

}  // namespace

RecogBridge& BuiltinBridge() {
  static UnavailableBridge bridge;
  return bridge;
}

}  // namespace talvor::transcribe
